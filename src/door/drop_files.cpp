#include "door/drop_files.h"

#include <vector>

#include "door/config.h"
#include "door/door.h"
#include "host/dos_file.h"
#include "text/text_utils.h"

namespace door {
namespace {

using text::Text;

// The texts of a start-up failure about a file, around the file's name.
constexpr std::string_view kMissingBefore = "ERROR: ";
constexpr std::string_view kMissingAfter = " not found!";
constexpr std::string_view kOpenFailureBefore = "ERROR opening file:  ";
constexpr std::string_view kOpenFailureAfter = "!";
// The wordings of a failed read the table's rows name (they differ from board
// to board).
constexpr ReadFailureText kReadingFrom = {"ERROR reading from file: ", "!"};
constexpr ReadFailureText kReadingFromNoMark = {kReadingFrom.before, ""};
constexpr ReadFailureText kCouldNotRead = {"ERROR: Could not read from file: ", ""};

constexpr DropFileType kDropFileTypes[] = {
#define DROP_FILE_TYPE(keyword, fileName, testName, openName, readFailure, reader, fuzzFormat) \
  {keyword, fileName, testName, openName, readFailure, reader, #fuzzFormat},
#include "door/drop_file_types.def"
#undef DROP_FILE_TYPE
};

// The row of the table a reader reads by; a reader missing from the table
// does not compile.
constexpr const DropFileType& RowOf(void (*reader)()) {
  for (const DropFileType& type : kDropFileTypes) {
    if (type.reader == reader) return type;
  }
  throw "a drop-file reader without a row";
}

Text LowerAscii(const Text& name) {
  Text lower;
  for (char c : name.view()) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  return lower;
}

// The directory a start-up failure shows before the drop file's name: the
// drop path upper-cased, or nothing where the standard streams that show the
// failure may be the caller's (the host details go to the log).
Text ShownDropPath() {
  return Current().session.dropFileNamedAlone ? Text()
                                              : text::UpCaseText(Current().session.dropPath);
}

// One file a reader reads: the DOS path asked of the host and the name its
// failures show.
struct NamedFile {
  Text dosPath;
  Text shown;
};

// A file in the drop directory under one of its names, shown upper-cased.
NamedFile InDropPath(std::string_view name) {
  return {Current().session.dropPath + name, ShownDropPath() + text::UpCaseText(Text(name))};
}

// The drop file under a name of its type, or the file --drop named, which is
// read under that name and shown as it was given.
NamedFile TheDropFile(std::string_view name) {
  const DoorSession& s = Current().session;
  if (s.dropFileName.empty()) return InDropPath(name);
  return {s.dropPath + s.dropFileName,
          (s.dropFileNamedAlone ? Text() : s.dropPath) + s.dropFileName};
}

[[noreturn]] void FailAbout(const NamedFile& file, std::string_view before,
                            std::string_view after) {
  FailStartupAt(before + file.shown + after, file.dosPath.view());
}

[[noreturn]] void FailReading(const NamedFile& file, const DropFileType& type) {
  FailAbout(file, type.readFailure.before, type.readFailure.after);
}

// The frame every text drop file is read in: the existence test under the
// test name, the open under the open name, the lines, one look at a failed
// read.
void ReadTextDropFile(const DropFileType& type, std::string_view testName,
                      std::string_view openName, void (*readLines)(LineReader& in)) {
  NamedFile tested = TheDropFile(testName);
  if (!DropFileExists(tested.dosPath.view())) FailAbout(tested, kMissingBefore, kMissingAfter);
  NamedFile opened = {TheDropFile(openName).dosPath, tested.shown};
  LineReader in;
  if (!in.Open(opened.dosPath.view())) FailAbout(opened, kOpenFailureBefore, kOpenFailureAfter);
  readLines(in);
  in.Close();
  if (in.readFailed()) FailReading(opened, type);
}

void ReadTextDropFile(void (*reader)(), void (*readLines)(LineReader& in)) {
  const DropFileType& type = RowOf(reader);
  ReadTextDropFile(type, type.testName, type.openName, readLines);
}

// A node number a drop file gives; 0 and below say nothing.
void NoteDropNode(std::int32_t node) {
  if (node > 0) Current().session.dropNode = node;
}

void DoorSysLines(LineReader& in) {
  DoorSession& s = Current().session;
  s.comPort = PortFromComText(in.ReadText());
  // A local caller's rate line is not looked at.
  if (s.comPort != 0) {
    s.baudRate = in.ReadNumber();
  } else {
    in.SkipLines(1);
    s.baudRate = 0;
  }
  in.SkipLines(1);
  NoteDropNode(in.ReadNumber());
  in.SkipLines(5);
  s.userName = in.ReadText();
  in.SkipLines(4);
  s.securityLevel = Low16(in.ReadNumber());
  in.SkipLines(3);
  s.timeLimit = Low16(in.ReadNumber());
  s.ansiEnabled = in.ReadText() == "GR";
}

void DorinfoLines(LineReader& in) {
  DoorSession& s = Current().session;
  s.dropBbsName = in.ReadText();
  in.SkipLines(2);
  s.comPort = PortFromComText(in.ReadText());
  s.baudRate = in.ReadNumber();  // "2400 BAUD,N,8,1": the number ends at the blank
  in.SkipLines(1);
  Text firstName = in.ReadText();
  Text lastName = in.ReadText();
  s.userName = firstName + ' ' + lastName;
  in.SkipLines(1);
  // 1, and 2 for ANSI colour in the RBBS convention, mean ANSI.
  Text graphics = in.ReadText();
  s.ansiEnabled = graphics == "1" || graphics == "2";
  s.securityLevel = Low16(in.ReadNumber());
  s.timeLimit = Low16(in.ReadNumber());
}

void CallinfoLines(LineReader& in) {
  DoorSession& s = Current().session;
  s.userName = in.ReadText();
  // Wildcat's rate codes; any other code leaves the rate as it was.
  switch (Low16(TextToNumber(in.ReadText()))) {
    case 0:
      s.baudRate = 2400;
      break;
    case 1:
      s.baudRate = 300;
      break;
    case 2:
      s.baudRate = 1200;
      break;
    case 3:
      s.baudRate = 9600;
      break;
    case 4:
      s.baudRate = 19200;
      break;
    case 5:
      s.baudRate = 0;
      break;
    default:
      break;
  }
  in.SkipLines(1);
  s.securityLevel = Low16(in.ReadNumber());
  s.timeLimit = Low16(in.ReadNumber());
  s.ansiEnabled = in.ReadText() == "COLOR";
  in.SkipLines(22);
  s.comPort = PortFromComText(in.ReadText());
  in.SkipLines(5);
  NoteDropNode(in.ReadNumber());
}

void SfdoorsLines(LineReader& in) {
  DoorSession& s = Current().session;
  in.SkipLines(1);
  s.userName = in.ReadText();
  in.SkipLines(2);
  s.baudRate = in.ReadNumber();
  s.comPort = Low16(in.ReadNumber());
  s.timeLimit = Low16(in.ReadNumber());
  in.SkipLines(2);
  s.ansiEnabled = in.ReadText() == "TRUE";
  s.securityLevel = Low16(in.ReadNumber());
  in.SkipLines(12);
  NoteDropNode(in.ReadNumber());
}

void ChainTxtLines(LineReader& in) {
  DoorSession& s = Current().session;
  in.SkipLines(2);
  s.userName = in.ReadText();
  in.SkipLines(7);
  s.securityLevel = Low16(in.ReadNumber());
  in.SkipLines(2);
  s.ansiEnabled = in.ReadText() == "1";
  in.SkipLines(1);
  s.timeLimit = Low16(in.ReadNumber() / 60);  // WWIV gives seconds
  in.SkipLines(3);
  s.baudRate = in.ReadNumber();
  s.comPort = Low16(in.ReadNumber());
}

void TribbsSysLines(LineReader& in) {
  DoorSession& s = Current().session;
  in.SkipLines(1);
  s.userName = in.ReadText();
  in.SkipLines(1);
  s.securityLevel = Low16(in.ReadNumber());
  in.SkipLines(1);
  s.ansiEnabled = in.ReadText() == "Y";
  s.timeLimit = Low16(in.ReadNumber());
  in.SkipLines(3);
  NoteDropNode(in.ReadNumber());
  s.comPort = Low16(in.ReadNumber());
  s.baudRate = in.ReadNumber();
}

// DOOR32.SYS, eleven lines:
//   1 comm type (0 local, 1 serial, 2 telnet)   7 alias
//   2 comm or socket handle                     8 security level
//   3 baud rate                                 9 minutes left
//   4 board software and version               10 emulation (0 ASCII, 1 ANSI,
//   5 user record number                          2 AVATAR, 3 RIPscrip, 4 full)
//   6 real name                                11 node number
constexpr std::int32_t kDoor32Local = 0;
constexpr std::int32_t kDoor32Telnet = 2;
// A remote caller whose file gives no rate is shown at this one.
constexpr std::int32_t kDoor32DefaultRate = 115200;

void Door32SysLines(LineReader& in) {
  DoorSession& s = Current().session;
  std::int32_t commType = in.ReadNumber();
  std::int32_t handle = in.ReadNumber();
  std::int32_t rate = in.ReadNumber();
  s.dropBbsName = in.ReadText();
  in.ReadNumber();  // user record number: must be a number, the value is not used
  s.userName = in.ReadText();
  in.SkipLines(1);
  s.securityLevel = Low16(in.ReadNumber());
  s.timeLimit = Low16(in.ReadNumber());
  std::int32_t emulation = in.ReadNumber();
  s.ansiEnabled = emulation >= 1 && emulation <= 4;
  NoteDropNode(in.ReadNumber());
  if (in.readFailed()) return;
  if (commType < kDoor32Local || commType > kDoor32Telnet) {
    // A comm type no board writes is as malformed as a number that is none.
    const DropFileType& type = RowOf(ReadDoor32Sys);
    FailReading(TheDropFile(type.openName), type);
  }
  s.door32CommType = static_cast<std::int16_t>(commType);
  s.door32Handle = handle;
  if (commType == kDoor32Local) {
    // No port: a local session, or a caller on the standard streams at this
    // rate (the placement after the reading decides).
    s.comPort = 0;
    s.baudRate = rate;
  } else {
    s.comPort = 1;
    s.baudRate = rate > 0 ? rate : kDoor32DefaultRate;
  }
}

// The RBBS file of the session's node: the first of its names that is there,
// else the decimal name (whose failure then names it).
void ReadDorinfoOfNode() {
  std::vector<Text> names = DorinfoNamesForNode(Current().session.commandLineNode);
  Text name = LowerAscii(names.front());
  // One name alone needs no looking: the frame's existence test is the look.
  for (const Text& candidate : names.size() > 1 ? names : std::vector<Text>{}) {
    Text lower = LowerAscii(candidate);
    if (DropFileExists((Current().session.dropPath + lower).view())) {
      name = lower;
      break;
    }
  }
  ReadTextDropFile(RowOf(ReadDorinfo), name.view(), name.view(), DorinfoLines);
}

// PCBOARD.SYS: one 128-byte record. USERS: 400-byte records, one per user.
//   PCBOARD.SYS offset  width  content
//              11       1      graphics flag, "Y" for ANSI
//              18       5      connect rate as text, or "Local"
//              23       2      caller's USERS record number from 1, signed little-endian
//              84       25     caller's name, blank-padded
//              109      2      minutes left, signed little-endian
//              125      1      serial port as a digit character
//   USERS      107      1      security level, unsigned
constexpr std::uint32_t kPcboardRecordSize = 128;
constexpr std::uint32_t kPcbUsersRecordSize = 400;
constexpr std::size_t kPcbGraphics = 11;
constexpr std::size_t kPcbRate = 18;
constexpr std::size_t kPcbRateWidth = 5;
constexpr std::size_t kPcbUserRecord = 23;
constexpr std::size_t kPcbName = 84;
constexpr std::size_t kPcbNameWidth = 25;
constexpr std::size_t kPcbMinutesLeft = 109;
constexpr std::size_t kPcbPort = 125;
constexpr std::size_t kPcbUsersSecurity = 107;
static_assert(kPcbPort < kPcboardRecordSize && kPcbName + kPcbNameWidth <= kPcboardRecordSize);
static_assert(kPcbUsersSecurity < kPcbUsersRecordSize);

std::int16_t LittleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// Removes blanks (20h) only; NUL and other control bytes stay in the text.
Text TrimBlanks(const std::uint8_t* bytes, std::size_t width) {
  std::string_view field(reinterpret_cast<const char*>(bytes), width);
  std::size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return Text();
  std::size_t last = field.find_last_not_of(' ');
  return Text(field.substr(first, last - first + 1));
}

// Reads count bytes at offset of a file opened for reading and writing; a
// close failure counts as a failed read too.
bool ReadRecord(int handle, std::uint32_t offset, std::uint8_t* record, std::uint32_t count) {
  int error = host::DosSeek(handle, offset);
  if (error == host::kDosOk) error = host::DosReadExact(handle, record, count);
  int closeError = host::DosClose(handle);
  return error == host::kDosOk && closeError == host::kDosOk;
}

}  // namespace

std::int16_t PortFromComText(const text::Text& line) {
  if (line.size() < 4) return 0;
  return Low16(TextToNumber(std::string_view(line.data() + 3, 1)));
}

std::span<const DropFileType> DropFileTypes() { return kDropFileTypes; }

std::vector<Text> DorinfoNamesForNode(int node) {
  if (node <= 1) node = 1;
  std::vector<Text> names{"DORINFO" + Text(std::to_string(node)) + ".DEF"};
  auto letterName = [node](int fromNode) {
    Text name = "DORINFO";
    name.push_back(static_cast<char>('A' + (node - fromNode)));
    return name + ".DEF";
  };
  // ENiGMA's forms: 0 for node 10, a letter from A for node 11.
  constexpr int kZeroNode = 10;
  constexpr int kFirstLetterNode = 11;
  constexpr int kLastLetterNode = kFirstLetterNode + 25;
  if (node == kZeroNode) names.emplace_back("DORINFO0.DEF");
  if (node >= kFirstLetterNode && node <= kLastLetterNode)
    names.push_back(letterName(kFirstLetterNode));
  // Older boards' forms: a letter from A for node 10.
  constexpr int kOldFirstLetterNode = 10;
  constexpr int kOldLastLetterNode = kOldFirstLetterNode + 25;
  if (node >= kOldFirstLetterNode && node <= kOldLastLetterNode)
    names.push_back(letterName(kOldFirstLetterNode));
  return names;
}

void ReadDoorSys() { ReadTextDropFile(ReadDoorSys, DoorSysLines); }
void ReadDorinfo() { ReadDorinfoOfNode(); }
void ReadDoor32Sys() { ReadTextDropFile(ReadDoor32Sys, Door32SysLines); }
void ReadCallinfo() { ReadTextDropFile(ReadCallinfo, CallinfoLines); }
void ReadSfdoors() { ReadTextDropFile(ReadSfdoors, SfdoorsLines); }
void ReadChainTxt() { ReadTextDropFile(ReadChainTxt, ChainTxtLines); }
void ReadTribbsSys() { ReadTextDropFile(ReadTribbsSys, TribbsSysLines); }

void ReadPcboard() {
  const DropFileType& type = RowOf(ReadPcboard);
  NamedFile pcboard = TheDropFile(type.testName);
  NamedFile users = InDropPath("USERS");
  // Both files are tested before either is opened.
  if (!DropFileExists(pcboard.dosPath.view())) FailAbout(pcboard, kMissingBefore, kMissingAfter);
  if (!DropFileExists(users.dosPath.view())) FailAbout(users, kMissingBefore, kMissingAfter);

  int handle = -1;
  if (host::DosOpen(pcboard.dosPath.view(), host::DosOpenMode::kReadOnlyDenyNone, &handle) !=
      host::kDosOk) {
    FailAbout(pcboard, kOpenFailureBefore, kOpenFailureAfter);
  }
  std::uint8_t record[kPcboardRecordSize];
  if (!ReadRecord(handle, 0, record, kPcboardRecordSize)) FailReading(pcboard, type);

  // The board's USERS file is opened under its lower-case name.
  NamedFile usersOpened = {InDropPath("users").dosPath, users.shown};
  if (host::DosOpen(usersOpened.dosPath.view(), host::DosOpenMode::kReadOnlyDenyNone, &handle) !=
      host::kDosOk) {
    FailAbout(usersOpened, kOpenFailureBefore, kOpenFailureAfter);
  }
  std::int16_t userNumber = LittleEndian16(record + kPcbUserRecord);
  std::uint8_t user[kPcbUsersRecordSize];
  bool userRead = false;
  if (userNumber >= 1) {
    std::uint32_t offset = static_cast<std::uint32_t>(userNumber - 1) * kPcbUsersRecordSize;
    userRead = ReadRecord(handle, offset, user, kPcbUsersRecordSize);
  } else {
    host::DosClose(handle);
  }
  if (!userRead) FailReading(users, type);

  DoorSession& s = Current().session;
  s.ansiEnabled = record[kPcbGraphics] == 'Y';
  s.baudRate = TextToNumber(TrimBlanks(record + kPcbRate, kPcbRateWidth).view());
  s.userName = TrimBlanks(record + kPcbName, kPcbNameWidth);
  s.timeLimit = LittleEndian16(record + kPcbMinutesLeft);
  s.comPort = static_cast<std::int16_t>(record[kPcbPort] - 0x30);
  s.securityLevel = user[kPcbUsersSecurity];
}

}  // namespace door

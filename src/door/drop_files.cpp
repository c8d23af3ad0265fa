#include "door/drop_files.h"

#include "door/config.h"
#include "door/door_session.h"
#include "platform/dos_file.h"
#include "text/text_utils.h"

namespace door {
namespace {

using text::Text;

// What one text drop file needs of the shared reading frame: the name tested
// for existence, the name opened, the file as messages name it, the wording
// of its read failure (which differs from board to board) and its lines.
struct TextDropFile {
  const char* testName;
  const char* openName;
  const char* shownName;
  const char* readFailPrefix;
  const char* readFailName;
  void (*readLines)(LineReader& in);
};

void ReadTextDropFile(const TextDropFile& file) {
  const Text& dropPath = doorSession.dropPath;
  Text shownPath = text::UpCaseText(dropPath);
  if (!DropFileExists((dropPath + file.testName).view())) {
    FailStartup("ERROR: " + shownPath + file.shownName + " not found!");
  }
  LineReader in;
  if (!in.Open((dropPath + file.openName).view())) {
    FailStartup("ERROR opening file:  " + shownPath + file.shownName + "!");
  }
  file.readLines(in);
  in.Close();
  if (in.readFailed()) FailStartup(file.readFailPrefix + shownPath + file.readFailName);
}

void DoorSysLines(LineReader& in) {
  DoorSession& s = doorSession;
  s.comPort = PortFromComText(in.ReadText());
  // A local caller's rate line is not looked at.
  if (s.comPort != 0) {
    s.baudRate = in.ReadNumber();
  } else {
    in.SkipLines(1);
    s.baudRate = 0;
  }
  in.SkipLines(1);
  in.ReadNumber();  // node number: must be a number, the value is not used
  in.SkipLines(5);
  s.userName = in.ReadText();
  in.SkipLines(4);
  s.securityLevel = Low16(in.ReadNumber());
  in.SkipLines(3);
  s.timeLimit = Low16(in.ReadNumber());
  s.ansiEnabled = in.ReadText() == "GR";
}

void DorinfoLines(LineReader& in) {
  DoorSession& s = doorSession;
  in.SkipLines(3);
  s.comPort = PortFromComText(in.ReadText());
  s.baudRate = in.ReadNumber();  // "2400 BAUD,N,8,1": the number ends at the blank
  in.SkipLines(1);
  Text firstName = in.ReadText();
  Text lastName = in.ReadText();
  s.userName = firstName + ' ' + lastName;
  in.SkipLines(1);
  s.ansiEnabled = in.ReadText() == "1";
  s.securityLevel = Low16(in.ReadNumber());
  s.timeLimit = Low16(in.ReadNumber());
}

void CallinfoLines(LineReader& in) {
  DoorSession& s = doorSession;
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
  in.ReadNumber();  // node number: must be a number, the value is not used
}

void SfdoorsLines(LineReader& in) {
  DoorSession& s = doorSession;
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
  in.ReadNumber();  // node number: must be a number, the value is not used
}

void ChainTxtLines(LineReader& in) {
  DoorSession& s = doorSession;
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
  DoorSession& s = doorSession;
  in.SkipLines(1);
  s.userName = in.ReadText();
  in.SkipLines(1);
  s.securityLevel = Low16(in.ReadNumber());
  in.SkipLines(1);
  s.ansiEnabled = in.ReadText() == "Y";
  s.timeLimit = Low16(in.ReadNumber());
  in.SkipLines(3);
  in.ReadNumber();  // node number: must be a number, the value is not used
  s.comPort = Low16(in.ReadNumber());
  s.baudRate = in.ReadNumber();
}

constexpr TextDropFile kDoorSys = {"door.sys", "door.sys",
                                   "DOOR.SYS", "ERROR: Could not read from file: ",
                                   "DOOR.SYS", DoorSysLines};
constexpr TextDropFile kDorinfo = {"dorinfo1.def", "dorinfo1.def",
                                   "DORINFO1.DEF", "ERROR reading from file: ",
                                   "DORINFO1.DEF", DorinfoLines};
constexpr TextDropFile kCallinfo = {"callinfo.bbs",  "callinfo.bbs",
                                    "CALLINFO.BBS",  "ERROR reading from file: ",
                                    "CALLINFO.BBS!", CallinfoLines};
constexpr TextDropFile kSfdoors = {"sfdoors.dat",  "sfdoors.dat",
                                   "SFDOORS.DAT",  "ERROR reading from file: ",
                                   "SFDOORS.DAT!", SfdoorsLines};
constexpr TextDropFile kChainTxt = {"CHAIN.TXT",  "CHAIN.TXT",
                                    "CHAIN.TXT",  "ERROR reading from file: ",
                                    "CHAIN.TXT!", ChainTxtLines};
constexpr TextDropFile kTribbsSys = {"tribbs.sys",  "TRIBBS.SYS",
                                     "TRIBBS.SYS",  "ERROR reading from file: ",
                                     "TRIBBS.SYS!", TribbsSysLines};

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
  int error = platform::DosSeek(handle, offset);
  if (error == platform::kDosOk) error = platform::DosReadExact(handle, record, count);
  int closeError = platform::DosClose(handle);
  return error == platform::kDosOk && closeError == platform::kDosOk;
}

}  // namespace

std::int16_t PortFromComText(const text::Text& line) {
  if (line.size() < 4) return 0;
  return Low16(TextToNumber(std::string_view(line.data() + 3, 1)));
}

void ReadDoorSys() { ReadTextDropFile(kDoorSys); }
void ReadDorinfo() { ReadTextDropFile(kDorinfo); }
void ReadCallinfo() { ReadTextDropFile(kCallinfo); }
void ReadSfdoors() { ReadTextDropFile(kSfdoors); }
void ReadChainTxt() { ReadTextDropFile(kChainTxt); }
void ReadTribbsSys() { ReadTextDropFile(kTribbsSys); }

void ReadPcboard() {
  const Text& dropPath = doorSession.dropPath;
  Text shownPath = text::UpCaseText(dropPath);
  Text pcboardName = dropPath + "pcboard.sys";
  // Both files are tested before either is opened.
  if (!DropFileExists(pcboardName.view()))
    FailStartup("ERROR: " + shownPath + "PCBOARD.SYS not found!");
  if (!DropFileExists((dropPath + "USERS").view()))
    FailStartup("ERROR: " + shownPath + "USERS not found!");

  int handle = -1;
  if (platform::DosOpen(pcboardName.view(), platform::DosOpenMode::kReadWrite, &handle) !=
      platform::kDosOk) {
    FailStartup("ERROR opening file:  " + shownPath + "PCBOARD.SYS!");
  }
  std::uint8_t record[kPcboardRecordSize];
  if (!ReadRecord(handle, 0, record, kPcboardRecordSize)) {
    FailStartup("ERROR reading from file: " + shownPath + "PCBOARD.SYS!");
  }

  if (platform::DosOpen((dropPath + "users").view(), platform::DosOpenMode::kReadWrite, &handle) !=
      platform::kDosOk) {
    FailStartup("ERROR opening file:  " + shownPath + "USERS!");
  }
  std::int16_t userNumber = LittleEndian16(record + kPcbUserRecord);
  std::uint8_t user[kPcbUsersRecordSize];
  bool userRead = false;
  if (userNumber >= 1) {
    std::uint32_t offset = static_cast<std::uint32_t>(userNumber - 1) * kPcbUsersRecordSize;
    userRead = ReadRecord(handle, offset, user, kPcbUsersRecordSize);
  } else {
    platform::DosClose(handle);
  }
  if (!userRead) FailStartup("ERROR reading from file: " + shownPath + "USERS!");

  DoorSession& s = doorSession;
  s.ansiEnabled = record[kPcbGraphics] == 'Y';
  s.baudRate = TextToNumber(TrimBlanks(record + kPcbRate, kPcbRateWidth).view());
  s.userName = TrimBlanks(record + kPcbName, kPcbNameWidth);
  s.timeLimit = LittleEndian16(record + kPcbMinutesLeft);
  s.comPort = static_cast<std::int16_t>(record[kPcbPort] - 0x30);
  s.securityLevel = user[kPcbUsersSecurity];
}

}  // namespace door

#include "door/drop_files.h"

#include <algorithm>
#include <string>
#include <vector>

#include "door/config.h"
#include "door/door.h"
#include "host/dos_file.h"
#include "host/host_line.h"
#include "host/local_time.h"
#include "text/cp437.h"
#include "text/text_utils.h"
#include "text/utf8.h"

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
  // Line 21, the caller's screen length. It only ranks low among the
  // statements of the screen size, so a missing line or one that is no
  // positive number states nothing and fails nothing.
  s.doorSysScreenRows = std::max(0, TextToNumber(in.ReadText().view()));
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
constexpr std::int32_t kDoor32Serial = 1;
constexpr std::int32_t kDoor32Telnet = 2;
// A remote caller whose file gives no rate is shown at this one.
constexpr std::int32_t kDoor32DefaultRate = 115200;

void Door32SysLines(LineReader& in) {
  DoorSession& s = Current().session;
  std::int32_t commType = in.ReadNumber();
  std::int32_t handle = in.ReadNumber();
  std::int32_t rate = in.ReadNumber();
  s.dropBbsName = in.ReadText();
  s.dropBoardSoftware = s.dropBbsName;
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

// BBSDEV.DRP, 19 lines of UTF-8 with no byte-order mark, one field each:
//    1 version (1.x)          8 ANSI (Y/N)               15 board name
//    2 comm type              9 RIPscrip (Y/N)           16 sysop
//    3 comm parameters       10 CTerm version            17 access
//    4 alias                 11 logoff time (RFC 3339)   18 node
//    5 user key              12 character set (IANA)     19 operator display (Y/N)
//    6 width, 7 height       13 language, 14 board software
// The format's own rule holds: a field the door cannot use is refused, with
// its line and the reason, never guessed around. Lines after the 19th belong
// to later minor versions and are not read.
constexpr int kBbsdevLineCount = 19;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The security levels of the two roles the format names.
constexpr std::int16_t kSysopLevel = 255;
constexpr std::int16_t kCoSysopLevel = 100;
// The largest screen side, node, level and descriptor a line may give; past
// them a number is nonsense rather than a screen, a node or a descriptor.
constexpr std::int32_t kMostScreenCells = 9999;
constexpr std::int32_t kMostNodes = 9999;
constexpr std::int32_t kMostSecurity = 32767;
constexpr std::int32_t kMostDescriptor = 1 << 20;
constexpr std::int64_t kMostMinutes = 32767;
constexpr std::int32_t kMostVersionPart = 999999999;

[[noreturn]] void FailBbsdevLine(int line, const Text& reason) {
  const DropFileType& type = RowOf(ReadBbsdevDrp);
  Text after = " line " + Text(std::to_string(line)) + ": " + reason + type.readFailure.after;
  FailAbout(TheDropFile(type.openName), type.readFailure.before, after.view());
}

// Why a line is no text of the format: empty when it is UTF-8 without a
// control character (C0, DEL or C1).
std::string_view NotFormatText(const Text& line) {
  text::Utf8Decoder decoder;
  for (char c : line.view()) {
    char32_t points[2];
    int n = decoder.Take(static_cast<std::uint8_t>(c), points);
    for (int i = 0; i < n; ++i) {
      if (points[i] == text::Utf8Decoder::kRefused) return "not UTF-8";
      if (points[i] < 0x20 || (points[i] >= 0x7F && points[i] <= 0x9F))
        return "a control character";
    }
  }
  if (decoder.Finish()) return "not UTF-8";
  return {};
}

// Decimal digits alone (no sign, no blank) making a number from least to
// most; false for anything else.
bool DigitsInRange(std::string_view line, std::int32_t least, std::int32_t most,
                   std::int32_t* value) {
  if (line.empty() || line.size() > 10) return false;
  std::int64_t number = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < least || number > most) return false;
  *value = static_cast<std::int32_t>(number);
  return true;
}

// The text shown for a field in a failure: its first bytes in code page 437.
Text Quoted(const Text& field) {
  constexpr std::size_t kShownBytes = 40;
  return "\"" + Text(std::string_view(text::Utf8ToCp437(field.view())).substr(0, kShownBytes)) +
         "\"";
}

bool YesOrNo(int line, const Text& field, std::string_view what) {
  if (field == "Y") return true;
  if (field == "N") return false;
  FailBbsdevLine(line, Text(what) + " " + Quoted(field) + " is neither Y nor N");
}

// Exactly count digits at *at.
bool TakeDigits(std::string_view s, std::size_t* at, std::size_t count, int* value) {
  if (*at + count > s.size()) return false;
  *value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = s[*at + i];
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  *at += count;
  return true;
}

// One of the characters oneOf at *at.
bool TakeChar(std::string_view s, std::size_t* at, std::string_view oneOf) {
  if (*at >= s.size() || oneOf.find(s[*at]) == std::string_view::npos) return false;
  ++*at;
  return true;
}

// An RFC 3339 date and time (2026-12-22T12:30:00Z, or with an offset such as
// +01:00 and with fractions of a second) as seconds since 1970 UTC.
bool Rfc3339Seconds(std::string_view s, std::int64_t* seconds) {
  std::size_t at = 0;
  int year, month, day, hour, minute, second;
  if (!TakeDigits(s, &at, 4, &year) || !TakeChar(s, &at, "-") || !TakeDigits(s, &at, 2, &month) ||
      !TakeChar(s, &at, "-") || !TakeDigits(s, &at, 2, &day) || !TakeChar(s, &at, "Tt ") ||
      !TakeDigits(s, &at, 2, &hour) || !TakeChar(s, &at, ":") || !TakeDigits(s, &at, 2, &minute) ||
      !TakeChar(s, &at, ":") || !TakeDigits(s, &at, 2, &second))
    return false;
  if (TakeChar(s, &at, ".")) {
    std::size_t first = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == first) return false;
  }
  int offsetMinutes = 0;
  if (!TakeChar(s, &at, "Zz")) {
    if (at >= s.size() || (s[at] != '+' && s[at] != '-')) return false;
    int sign = s[at++] == '-' ? -1 : 1;
    int offsetHour, offsetMinute;
    if (!TakeDigits(s, &at, 2, &offsetHour) || !TakeChar(s, &at, ":") ||
        !TakeDigits(s, &at, 2, &offsetMinute) || offsetHour > 23 || offsetMinute > 59)
      return false;
    offsetMinutes = sign * (offsetHour * 60 + offsetMinute);
  }
  if (at != s.size() || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60)
    return false;
  std::int64_t firstOfMonth = text::DaysFromCivil(year, month, 1);
  std::int64_t firstOfNext =
      month == 12 ? text::DaysFromCivil(year + 1, 1, 1) : text::DaysFromCivil(year, month + 1, 1);
  if (day < 1 || day > firstOfNext - firstOfMonth) return false;
  *seconds = text::UnixTimeOfUtc(year, month, day, hour, minute, second) -
             std::int64_t{offsetMinutes} * 60;
  return true;
}

// The character sets of a caller's terminal data the door speaks, by their
// IANA names and aliases (upper-cased: IANA names ignore case).
struct BbsdevCharset {
  std::string_view name;
  DropCharset charset;
};
constexpr BbsdevCharset kBbsdevCharsets[] = {
    {"UTF-8", DropCharset::kUtf8},   {"CSUTF8", DropCharset::kUtf8},
    {"IBM437", DropCharset::kCp437}, {"CP437", DropCharset::kCp437},
    {"437", DropCharset::kCp437},    {"CSPC8CODEPAGE437", DropCharset::kCp437},
};

enum class BbsdevComm { kLocal, kStdio, kSocket, kSerial };
struct BbsdevCommType {
  std::string_view name;
  BbsdevComm comm;
};
constexpr BbsdevCommType kBbsdevCommTypes[] = {
    {"local", BbsdevComm::kLocal},
    {"stdio", BbsdevComm::kStdio},
    {"socket", BbsdevComm::kSocket},
    {"serial", BbsdevComm::kSerial},
};

// Lines 2 and 3: where the caller is. local and stdio name no port (the
// placement after the reading puts the caller on the standard streams, or
// makes the session local at the sysop's --local); socket and serial hand
// over an open descriptor, which becomes COM1's line as DOOR32.SYS's handle
// does (a socket speaks telnet).
BbsdevComm TakeBbsdevComm(const Text& typeLine, const Text& parameters) {
  const BbsdevCommType* found = nullptr;
  for (const BbsdevCommType& type : kBbsdevCommTypes) {
    if (typeLine == type.name) found = &type;
  }
  if (found == nullptr)
    FailBbsdevLine(2, "comm type " + Quoted(typeLine) + " is not local, stdio, socket or serial");
  DoorSession& s = Current().session;
  if (found->comm == BbsdevComm::kLocal || found->comm == BbsdevComm::kStdio) {
    if (!parameters.empty()) FailBbsdevLine(3, Text(found->name) + " takes no comm parameters");
    s.comPort = 0;
    s.baudRate = 0;
    return found->comm;
  }
  bool socket = found->comm == BbsdevComm::kSocket;
  std::int32_t fd = -1;
  if (!DigitsInRange(parameters.view(), 0, kMostDescriptor, &fd))
    FailBbsdevLine(3, Quoted(parameters) + " is no descriptor");
  host::InheritedKind kind = host::InheritedDescriptorKind(fd);
  if (socket && kind != host::InheritedKind::kSocket)
    FailBbsdevLine(3, "descriptor " + Text(std::to_string(fd)) + " is no open socket");
  if (!socket && kind != host::InheritedKind::kTerminal)
    FailBbsdevLine(3, "descriptor " + Text(std::to_string(fd)) + " is no open serial device");
  s.door32CommType = static_cast<std::int16_t>(socket ? kDoor32Telnet : kDoor32Serial);
  s.door32Handle = fd;
  s.comPort = 1;
  s.baudRate = kDoor32DefaultRate;
  return found->comm;
}

// Line 1: 1.x, any minor version.
void CheckBbsdevVersion(const Text& line) {
  std::string_view version = line.view();
  std::size_t dot = version.find('.');
  std::int32_t major = 0;
  std::int32_t minor = 0;
  if (dot == std::string_view::npos ||
      !DigitsInRange(version.substr(0, dot), 0, kMostVersionPart, &major) ||
      !DigitsInRange(version.substr(dot + 1), 0, kMostVersionPart, &minor))
    FailBbsdevLine(1, "version " + Quoted(line) + " is no version number");
  if (major != 1) FailBbsdevLine(1, "version " + Quoted(line) + ", the door reads version 1");
}

// Line 11: the minutes to the logoff time, whole ones so the door is gone by
// then (none when it has passed); the default limit when the line is empty.
std::int16_t BbsdevTimeLimit(const Text& line) {
  if (line.empty()) return DoorSession{}.timeLimit;
  std::int64_t logoff = 0;
  if (!Rfc3339Seconds(line.view(), &logoff))
    FailBbsdevLine(11, "logoff time " + Quoted(line) + " is no RFC 3339 date and time");
  std::int64_t minutes = (logoff - host::UnixSecondsNow()) / 60;
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(minutes, 0, kMostMinutes));
}

DropCharset BbsdevCharsetOf(const Text& line) {
  Text name = text::UpCaseText(line);
  for (const BbsdevCharset& entry : kBbsdevCharsets) {
    if (name == entry.name) return entry.charset;
  }
  FailBbsdevLine(12, "character set " + Quoted(line) + " is neither UTF-8 nor IBM437");
}

std::int16_t BbsdevSecurityLevel(const Text& line) {
  if (line == "sysop") return kSysopLevel;
  if (line == "cosysop") return kCoSysopLevel;
  std::int32_t level = 0;
  if (!DigitsInRange(line.view(), 0, kMostSecurity, &level))
    FailBbsdevLine(17, "access " + Quoted(line) + " is not sysop, cosysop or a level");
  return static_cast<std::int16_t>(level);
}

void BbsdevLines(LineReader& in) {
  Text field[kBbsdevLineCount + 1];  // counted from 1, as the lines are
  for (int line = 1; line <= kBbsdevLineCount; ++line) {
    if (in.AtEnd()) {
      if (in.readFailed()) return;
      FailBbsdevLine(line, "missing: the file has " + Text(std::to_string(line - 1)) +
                               " lines, not " + Text(std::to_string(kBbsdevLineCount)));
    }
    field[line] = in.ReadText();
    if (in.readFailed()) return;
    if (line == 1 && field[1].view().starts_with(kByteOrderMark))
      FailBbsdevLine(1, "a byte-order mark, which the format's UTF-8 never has");
    if (in.lastLineCut()) FailBbsdevLine(line, "longer than 255 bytes");
    if (std::string_view why = NotFormatText(field[line]); !why.empty())
      FailBbsdevLine(line, Text(why));
  }
  DoorSession& s = Current().session;
  CheckBbsdevVersion(field[1]);
  BbsdevComm comm = TakeBbsdevComm(field[2], field[3]);
  s.userName = Text(text::Utf8ToCp437(field[4].view()));
  if (text::TrimText(s.userName).empty()) FailBbsdevLine(4, "no alias");
  if (text::TrimText(field[5]).empty()) FailBbsdevLine(5, "no user key");
  if (!DigitsInRange(field[6].view(), 1, kMostScreenCells, &s.dropScreenCols))
    FailBbsdevLine(6, "width " + Quoted(field[6]) + " is no number of columns");
  if (!DigitsInRange(field[7].view(), 1, kMostScreenCells, &s.dropScreenRows))
    FailBbsdevLine(7, "height " + Quoted(field[7]) + " is no number of rows");
  s.ansiEnabled = YesOrNo(8, field[8], "ANSI");
  // RIPscrip is found by asking the terminal, as for every caller.
  YesOrNo(9, field[9], "RIPscrip");
  std::string_view cterm = field[10].view();
  bool ctermIsVersion =
      cterm.empty() ||
      (cterm.front() != '.' && cterm.back() != '.' && cterm.find("..") == std::string_view::npos &&
       cterm.find_first_not_of("0123456789.") == std::string_view::npos);
  if (!ctermIsVersion) FailBbsdevLine(10, "CTerm version " + Quoted(field[10]) + " is no version");
  s.timeLimit = BbsdevTimeLimit(field[11]);
  s.dropCharset = BbsdevCharsetOf(field[12]);
  // Lines 13 and 16 (language, sysop) say nothing the door uses: it speaks
  // its one language whatever the caller's. Line 14, the board software,
  // only names the board's own user base in a diagnostic.
  s.dropBoardSoftware = Text(text::Utf8ToCp437(field[14].view()));
  s.dropBbsName = Text(text::Utf8ToCp437(field[15].view()));
  s.securityLevel = BbsdevSecurityLevel(field[17]);
  std::int32_t node = 0;
  if (!DigitsInRange(field[18].view(), 1, kMostNodes, &node))
    FailBbsdevLine(18, "node " + Quoted(field[18]) + " is no node number");
  NoteDropNode(node);
  // No operator display for a caller on a socket or a serial line: the
  // standard streams are then a terminal nobody reads, as with --headless.
  // For local and stdio the use of the standard streams is settled already.
  bool operatorDisplay = YesOrNo(19, field[19], "operator display");
  if (!operatorDisplay && (comm == BbsdevComm::kSocket || comm == BbsdevComm::kSerial))
    s.headless = true;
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
void ReadBbsdevDrp() { ReadTextDropFile(ReadBbsdevDrp, BbsdevLines); }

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

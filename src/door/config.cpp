#include "door/config.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/command_line.h"
#include "door/door.h"
#include "host/diagnostics.h"
#include "host/dos_dir.h"
#include "host/dos_file.h"
#include "host/dos_path_note.h"
#include "host/halt.h"
#include "host/host_line.h"
#include "text/text_utils.h"
#include "userfile/user_base.h"

namespace door {
namespace {

using text::Text;

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// --drop PATH: a directory takes configuration line 2's place; a file also
// names the drop file, read under that name.
void TakeDropPath(std::string_view path) {
  if (host::DosIsDirectory(path) || IsPathSeparator(path.back())) {
    Current().session.dropPath = Text(path);
    if (!IsPathSeparator(path.back())) Current().session.dropPath += '\\';
    return;
  }
  std::size_t cut = path.find_last_of("\\/");
  std::size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  Current().session.dropPath = Text(path.substr(0, nameStart));
  Current().session.dropFileName = Text(path.substr(nameStart));
}

void LocalLogon() {
  // No caller's line: the console may have a view, for the prompt.
  host::SetDiagnosticRoute(host::DiagnosticRoute::kStandardError);
  console::ConsoleStart(host::CallerLineIsStdio() || Current().session.headless);
  // Without a view there is no keyboard, and the prompt would repeat for ever.
  if (console::ConsoleIsHeadless()) FailStartup("ERROR: Local logon needs the local console!");
  StartupNotice("Local Logon");
  do {
    console::ConsoleWrite(kStartupMark);
    console::ConsoleWrite("Please enter your name: ");
    Current().session.userName = Text(console::ReadLine());
  } while (Current().session.userName.empty());
}

// The mark is written before the message, not joined to it as a text, so a
// message of the full 255 bytes keeps every one of them.
void WriteStartupLine(const Text& message, bool endsProgram) {
  std::string line(kStartupMark);
  line += message.view();
  console::ConsoleWrite(line);
  console::ConsoleWrite("\r\n");
  console::ReportOutsideScreen(line, endsProgram);
}

// Line 7 names the board's user base (userfile/user_base_kinds.def): a
// keyword in any case, and for a kind kept in a file of its own a blank and
// the file's DOS path. An empty line is TriBBS's user file.
void ReadUserBaseLine(const Text& line) {
  userfile::UserBaseLine parsed = userfile::ParseUserBaseLine(line);
  if (parsed.fault != userfile::UserBaseLine::kNone)
    FailStartup("Error in configuration--invalid user base '" + text::UpCaseText(line) + "'!");
  userfile::ChooseUserBase(*parsed.kind, parsed.path);
}

}  // namespace

void FailStartup(const Text& message) {
  console::ConsoleWrite("\a\a");
  WriteStartupLine(message, true);
  host::Halt(kStartupFailureExitCode);
}

void FailStartupAt(const Text& message, std::string_view dosPath) {
  console::ConsoleWrite("\a\a");
  WriteStartupLine(message, true);
  host::Diagnostic("Host file tried: " + host::HostPathNote(dosPath));
  host::Halt(kStartupFailureExitCode);
}

void StartupNotice(const Text& message) { WriteStartupLine(message, false); }

bool ParseSignedDecimal(std::string_view text, std::int32_t* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  // One past the largest magnitude keeps the accumulator from overflowing.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kLimit) return false;
  }
  if (!negative && magnitude == kLimit) return false;
  *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::int32_t TextToNumber(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return 0;
  std::int32_t value = 0;
  return ParseSignedDecimal(text.substr(start), &value) ? value : 0;
}

bool DropFileExists(std::string_view dosPath) {
  if (dosPath.empty()) return false;
  int handle = -1;
  if (host::DosOpen(dosPath, host::DosOpenMode::kReadOnlyDenyNone, &handle) != host::kDosOk) {
    return false;
  }
  return host::DosClose(handle) == host::kDosOk;
}

void ReadDoorConfig(const CommandLine& commandLine) {
  const std::vector<std::string_view>& args = commandLine.arguments;
  if (args.empty()) FailStartup("ERROR: Config file name not specified on command line!");
  if (commandLine.badNode) FailStartup("ERROR: Invalid node number!");
  if (commandLine.dropMissing) FailStartup("ERROR: Drop file path not specified on command line!");
  if (commandLine.badScreenSize) FailStartup("ERROR: Invalid screen size!");
  Current().session.commandLineNode = commandLine.node;
  Current().session.commandLineScreenRows = commandLine.screenRows;
  Current().session.commandLineScreenCols = commandLine.screenColumns;
  Current().session.headless = commandLine.headless;
  std::string_view configName = args[0];

  LineReader config;
  if (!config.Open(configName))
    FailStartupAt("ERROR: Unable to open file '" + Text(configName) + "'!", configName);
  Text bbsLine = config.ReadText();
  Current().session.dropPath = config.ReadText();
  Current().session.bbsName = config.ReadText();
  config.ReadText();
  Current().session.lockedRate = config.ReadNumber();
  config.SkipLines(1);
  Text userBaseLine = config.ReadText();
  config.Close();
  if (config.readFailed())
    FailStartupAt("Error in configuration file '" + Text(configName) + "'!", configName);
  ReadUserBaseLine(userBaseLine);

  if (commandLine.localLogon) {
    LocalLogon();
    return;
  }

  Text bbsType = text::UpCaseText(bbsLine);
  const DropFileType* selected = nullptr;
  for (const DropFileType& type : DropFileTypes()) {
    if (bbsType == type.keyword) {
      selected = &type;
      break;
    }
  }

  Text& dropPath = Current().session.dropPath;
  // A board that writes BBSDEV.DRP names it in BBSDEV_DRP; --drop still wins.
  const char* bbsdevDrp = selected != nullptr && selected->reader == ReadBbsdevDrp
                              ? std::getenv("BBSDEV_DRP")
                              : nullptr;
  if (commandLine.dropGiven) {
    TakeDropPath(commandLine.drop);
  } else if (bbsdevDrp != nullptr && *bbsdevDrp != '\0') {
    TakeDropPath(bbsdevDrp);
  } else if (dropPath.empty() || dropPath.back() != '\\') {
    dropPath += '\\';
  }

  if (selected == nullptr)
    FailStartup("Error in configuration--invalid BBS type '" + bbsType + "'!");
  selected->reader();
  // A line 7 that names no user base reads TriBBS's file; under a board with
  // a reader of its own, the diagnostic of a file that does not open names it.
  if (userBaseLine.empty()) {
    userfile::UserBaseState& users = userfile::UserBaseInUse();
    users.dropBoardKind =
        userfile::UserBaseOfBoard(Current().session.dropBoardSoftware.view(), &users.dropBoardName);
  }
  // An extension: an empty line 3 names the board as its drop file does.
  if (Current().session.bbsName.empty()) Current().session.bbsName = Current().session.dropBbsName;

  if (Current().session.lockedRate != 0) {
    StartupNotice("Serial port locked at: " + Text(std::to_string(Current().session.lockedRate)));
  }
}

}  // namespace door

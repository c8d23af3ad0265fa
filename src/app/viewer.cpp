#include "app/viewer.h"

#include "app/list_commands.h"
#include "app/main_menu.h"
#include "app/rip_scenes.h"
#include "attach/attach_server.h"
#include "comm/caller_charset.h"
#include "comm/door_output.h"
#include "console/console.h"
#include "door/door.h"
#include "door/door_startup.h"
#include "door/line_reader.h"
#include "host/dos_file.h"
#include "session/input.h"
#include "session/session_clock.h"
#include "session/status_line.h"
#include "session/terminal_detect.h"
#include "text/text_utils.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace app {

namespace {

constexpr std::size_t kConfigLineMax = 80;
constexpr std::size_t kUsersDirMax = 80;

// Runs the command of a key; false for the key that returns to the board.
bool RunMenuCommand(std::uint8_t key) {
  const MenuCommand* command = FindMenuCommand(key);
  if (command == nullptr) return true;
  if (command->run == nullptr) return false;
  command->run();
  return true;
}

// A RIPscrip terminal speaks code page 437 whatever the setting says, so its
// scenes and texts go out as they stand.
comm::Charset CallerCharsetFor(comm::CharsetSetting setting,
                               const session::TerminalAnswers& terminal) {
  if (terminal.rip) return comm::Charset::kCp437;
  switch (setting) {
    case comm::CharsetSetting::kUtf8:
      return comm::Charset::kUtf8;
    case comm::CharsetSetting::kCp437:
      return comm::Charset::kCp437;
    case comm::CharsetSetting::kAuto:
      break;
  }
  // Reached only for the automatic setting, the one case in which ViewerMain passes true to
  // DetectTerminal.
  return terminal.utf8 ? comm::Charset::kUtf8 : comm::Charset::kCp437;
}

}  // namespace

text::Text MenuBanner() {
  text::Text banner = "  ";
  banner += kProgramTitle;
  // Pads the left part to 76 - 37 = 39 bytes, so the 37-byte notice ends exactly at 76. The two
  // spaces and the 10-byte title make 12, which leaves 27 spaces of fill; a left part above 39
  // bytes would be cut.
  banner.resize(kBannerLength - kMakerNotice.size(), ' ');
  banner += kMakerNotice;
  return banner;
}

// The second reading of the configuration file: lines of at most 80 bytes, the
// sixth of which names the board's main directory. Unlike the first reading,
// every file error here is fatal, with its DOS error number as exit code.
void ReadUsersDir() {
  door::LineReader file;
  if (!file.Open(door::CommandLineArgument(1))) console::RunError(file.error());
  text::Text line;
  for (int i = 1; i <= 6; ++i) {
    line = file.ReadText(kConfigLineMax);
    if (file.readFailed()) console::RunError(file.error());
  }
  int error = file.Close();
  if (error != host::kDosOk) console::RunError(error);
  userfile::SetUsersDir(text::AddBackslash(text::TrimText(line)).substr(0, kUsersDirMax));
}

void BlankLines(std::uint8_t n) {
  for (int i = 0; i < n; ++i) comm::DoorWriteLn("");
}

// Writes no indent, which is the caller's part, and leaves colour 13 on black set after the line
// end.
void MenuItem(std::string_view key, std::string_view label) {
  comm::DoorSetColor(14, 0);
  comm::DoorWrite("<");
  comm::DoorSetColor(10, 0);
  comm::DoorWrite(key);
  comm::DoorSetColor(14, 0);
  comm::DoorWrite("> ");
  comm::DoorSetColor(13, 0);
  comm::DoorWriteLn(label);
}

void ShowCommandPrompt() {
  comm::DoorSetColor(14, 0);
  comm::DoorWrite("(");
  comm::DoorSetColor(10, 0);
  comm::DoorWriteInt(session::MinutesUsed());
  comm::DoorWrite(" used, ");
  comm::DoorSetColor(12, 0);
  comm::DoorWriteInt(session::MinutesLeft());
  comm::DoorWrite(" left");
  comm::DoorSetColor(14, 0);
  comm::DoorWrite(") ");
  comm::DoorSetColor(15, 0);
  comm::DoorWrite("Command? ");
  // Leaves light grey on black for whatever is written after the prompt; the cursor stays on the
  // prompt's line.
  comm::DoorSetColor(7, 0);
}

void ShowMainMenu() {
  comm::DoorClearScreen();
  if (door::Current().viewer.ripEnabled) {
    SendMenuScene();
    return;
  }
  static constexpr std::string_view kIndent = "                         ";  // 25
  static_assert(kIndent.size() == 25);
  comm::DoorSetColor(15, 4);
  comm::DoorWrite(text::RepeatChar(78, ' '));
  comm::DoorWrite("\r");
  comm::DoorWrite(MenuBanner());
  comm::DoorWrite("\n\r");
  comm::DoorSetColor(11, 0);
  BlankLines(5);
  for (const MenuCommand& command : MainMenu()) {
    // The return to the board stands apart.
    if (command.run == nullptr) BlankLines(1);
    comm::DoorWrite(kIndent);
    MenuItem(std::string_view(&command.key, 1), command.label);
  }
  BlankLines(1);
  comm::DoorWrite(kIndent);
  ShowCommandPrompt();
}

void ExitToBbs() {
  if (door::Current().viewer.ripEnabled) {
    SendExitScene();
    console::Delay(1000);
  }
  BlankLines(5);
  door::Current().viewer.exitMessage = "Now returning you to ";
  door::Current().viewer.exitMessage += text::TrimText(door::Current().session.bbsName);
  comm::DoorSetColor(12, 0);
  auto length = static_cast<std::uint8_t>(door::Current().viewer.exitMessage.size());
  comm::DoorWrite(text::RepeatChar(static_cast<std::uint8_t>(39 - length / 2), ' '));
  comm::DoorWrite(door::Current().viewer.exitMessage);
  comm::DoorSetColor(140, 0);
  comm::DoorWrite("...");
  BlankLines(2);
  console::Delay(1000);
  session::EndSession(session::kReturnedToBoard);
}

void ViewerMain() {
  ReadUsersDir();
  door::Current().viewer.userCount = userfile::Users().CountUsers();
  door::Current().session.programTitle = kProgramTitle;
  comm::CharsetSetting charset = comm::CallerCharsetSetting();
  session::TerminalAnswers terminal =
      session::DetectTerminal(charset == comm::CharsetSetting::kAuto);
  door::Current().viewer.ripEnabled = terminal.rip;
  comm::SetCallerCharset(CallerCharsetFor(charset, terminal));
  comm::DoorClearScreen();
  session::DrawStatusLine(true);
  RunMenuLoop();
  ExitToBbs();
}

void RunMenuLoop() {
  do {
    ShowMainMenu();
    attach::AttachNoteActivity("menu");
    door::Current().viewer.menuKey = session::DoorReadKey();
  } while (RunMenuCommand(door::Current().viewer.menuKey));
}

}  // namespace app

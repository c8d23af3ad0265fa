#include "app/viewer.h"

#include "app/list_commands.h"
#include "app/rip_scenes.h"
#include "comm/door_output.h"
#include "door/door_startup.h"
#include "door/door_session.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/halt.h"
#include "session/input.h"
#include "session/session_clock.h"
#include "session/status_line.h"
#include "session/terminal_detect.h"
#include "text/text_utils.h"
#include "userfile/users_file.h"

namespace app {

text::Text usersDir;
std::int16_t userCount = 0;
bool ripEnabled = false;
std::uint8_t menuKey = 0;
text::Text exitMessage;

namespace {

constexpr std::size_t kConfigLineMax = 80;
constexpr std::size_t kUsersDirMax = 80;
constexpr std::uint8_t kCtrlZ = 0x1A;

// The configuration file read as text lines of at most 80 bytes, the rest of a
// longer line skipped. Lines end at CR, LF or CR LF; Ctrl-Z ends the file. Every
// I/O error ends the program with its DOS error number, which the shared line
// reader of the drop files does not report.
class ConfigLines {
 public:
  explicit ConfigLines(std::string_view path) {
    int error = platform::DosOpen(path, platform::DosOpenMode::kReadOnlyDenyNone, &handle_);
    if (error != platform::kDosOk) platform::RunError(error);
  }
  // Only a fatal error leaves the file open here; the program is ending.
  ~ConfigLines() {
    if (handle_ >= 0) platform::DosClose(handle_);
  }
  ConfigLines(const ConfigLines&) = delete;
  ConfigLines& operator=(const ConfigLines&) = delete;

  text::Text ReadLine() {
    text::Text line;
    for (;;) {
      int c = Next();
      if (c < 0) return line;
      if (c == '\r') {
        if (Peek() == '\n') Next();
        return line;
      }
      if (c == '\n') return line;
      if (line.size() < kConfigLineMax) line.push_back(static_cast<char>(c));
    }
  }

  void Close() {
    int error = platform::DosClose(handle_);
    handle_ = -1;
    if (error != platform::kDosOk) platform::RunError(error);
  }

 private:
  int Peek() {
    if (atEnd_) return -1;
    if (pos_ == got_) Fill();
    if (atEnd_) return -1;
    return buffer_[pos_];
  }
  int Next() {
    int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  void Fill() {
    pos_ = 0;
    if (eofMarkSeen_) {
      atEnd_ = true;
      return;
    }
    std::uint32_t got = 0;
    int error = platform::DosRead(handle_, buffer_, sizeof buffer_, &got);
    if (error != platform::kDosOk) platform::RunError(error);
    got_ = got;
    if (got_ == 0) atEnd_ = true;
    for (std::uint32_t i = 0; i < got_; ++i) {
      if (buffer_[i] == kCtrlZ) {
        got_ = i;
        atEnd_ = got_ == 0;
        eofMarkSeen_ = true;
        break;
      }
    }
  }

  int handle_ = -1;
  std::uint8_t buffer_[512] = {};
  std::uint32_t pos_ = 0;
  std::uint32_t got_ = 0;
  bool atEnd_ = false;
  bool eofMarkSeen_ = false;
};

void RunMenuCommand(std::uint8_t key) {
  switch (key) {
    case 'V': case 'v': ListAllUsers(); break;
    case 'T': case 't': ListTodaysCallers(); break;
    case 'N': case 'n': SearchByName(); break;
    case 'C': case 'c': SearchByCity(); break;
    case 'S': case 's': SearchBySoundex(); break;
    default: break;
  }
}

}  // namespace

text::Text MenuBanner() {
  text::Text banner = "  ";
  banner += kProgramTitle;
  banner.resize(kBannerLength - kMakerNotice.size(), ' ');
  banner += kMakerNotice;
  return banner;
}

void ReadUsersDir() {
  ConfigLines file(door::CommandLineArgument(1));
  text::Text line;
  for (int i = 1; i <= 6; ++i) line = file.ReadLine();
  file.Close();
  usersDir = text::AddBackslash(text::TrimText(line)).substr(0, kUsersDirMax);
}

void BlankLines(std::uint8_t n) {
  for (int i = 0; i < n; ++i) comm::DoorWriteLn("");
}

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
  comm::DoorSetColor(7, 0);
}

void ShowMainMenu() {
  comm::DoorClearScreen();
  if (ripEnabled) {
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
  static constexpr std::string_view kItems[5][2] = {
      {"V", "View All Users"},
      {"T", "View Today's Callers"},
      {"N", "Search For User By Name"},
      {"C", "Search For User By City"},
      {"S", "Search For SoundEx Name"},
  };
  for (const auto& item : kItems) {
    comm::DoorWrite(kIndent);
    MenuItem(item[0], item[1]);
  }
  BlankLines(1);
  comm::DoorWrite(kIndent);
  MenuItem("R", "Return to BBS");
  BlankLines(1);
  comm::DoorWrite(kIndent);
  ShowCommandPrompt();
}

void ExitToBbs() {
  if (ripEnabled) {
    SendExitScene();
    platform::Delay(1000);
  }
  BlankLines(5);
  exitMessage = "Now returning you to ";
  exitMessage += text::TrimText(door::doorSession.bbsName);
  comm::DoorSetColor(12, 0);
  auto length = static_cast<std::uint8_t>(exitMessage.size());
  comm::DoorWrite(text::RepeatChar(static_cast<std::uint8_t>(39 - length / 2), ' '));
  comm::DoorWrite(exitMessage);
  comm::DoorSetColor(140, 0);
  comm::DoorWrite("...");
  BlankLines(2);
  platform::Delay(1000);
  platform::Halt(0);
}

void ViewerMain() {
  ReadUsersDir();
  userfile::SetUsersDir(usersDir);
  userfile::OpenUsersFile();
  userCount = static_cast<std::int16_t>(userfile::CountUserRecords());
  userfile::CloseUsersFile();
  door::doorSession.programTitle = kProgramTitle;
  ripEnabled = session::DetectRip();
  comm::DoorClearScreen();
  session::DrawStatusLine(true);
  RunMenuLoop();
  ExitToBbs();
}

void RunMenuLoop() {
  do {
    ShowMainMenu();
    menuKey = session::DoorReadKey();
    RunMenuCommand(menuKey);
  } while (menuKey != 'r' && menuKey != 'R');
}

void ResetViewerForTest() {
  usersDir.clear();
  userCount = 0;
  ripEnabled = false;
  menuKey = 0;
  exitMessage.clear();
}

}  // namespace app

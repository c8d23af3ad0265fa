// A board for the viewer's end-to-end scenarios: a working directory with the
// door's configuration, the board's user file of fixed records written here,
// and a TRIBBS.SYS for remote callers; plus the session options that start the
// built door on it, and a fixture for the scenarios of another board's users
// listed at a local logon.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "support/board_files.h"
#include "support/user_records.h"

namespace e2e {

// Today's date as the user file writes it (MM/DD/YY), from the host's clock,
// which the door also reads at its start.
inline std::string TodayMmDdYy() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%m/%d/%y", &local);
  return text;
}

// Whether the terminal's cursor stands just after text (plain ASCII) on its
// row. The terminal may get a screen in pieces and the cursor goes to its
// place last, so this tells that the door's drawing got that far.
inline bool CursorAfter(const Terminal& term, std::string_view text) {
  int first = term.cursorColumn() - static_cast<int>(text.size());
  if (first < 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (term.CellAt(term.cursorRow(), first + static_cast<int>(i)).ch !=
        static_cast<char32_t>(text[i]))
      return false;
  }
  return true;
}

// The menu drawn to its end: the cursor waits after the prompt.
inline bool MenuDrawn(const Terminal& term) { return CursorAfter(term, "Command? "); }

// The sysop's screen of the menu with the status area of the board's remote
// caller (TRIBBS.SYS below) drawn too.
inline bool SysopMenuDrawn(const Terminal& term) {
  return MenuDrawn(term) && term.RowText(24).find("Jane Caller") != std::string::npos &&
         term.RowText(25).find("Time Left :") != std::string::npos;
}

class ViewerBoard {
 public:
  ViewerBoard() {
    std::filesystem::create_directories(dir_.At("drop"));
    std::filesystem::create_directories(dir_.At("board/MWORK"));
    WriteFile("GANVIX.CFG", "TRIBBS\r\ndrop\r\nTest Board\r\nunused\r\n0\r\nboard\r\n");
  }

  void WriteUsers(const std::vector<testing_support::UserFields>& users) {
    WriteFile("board/MWORK/USERS.DAT", testing_support::UsersFileBytes(users));
  }
  // A caller on COM1 at rate, with or without ANSI, 60 minutes left.
  void WriteTribbsSys(int rate, bool ansi, int comPort = 1) {
    WriteFile("drop/TRIBBS.SYS", testing_support::TribbsSysBytes({comPort, rate, ansi}));
  }
  void WriteFile(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }

  // The door with a local logon.
  ProgramOptions Local() const {
    ProgramOptions options;
    options.path = BuiltProgram("ganvix");
    options.args = {"GANVIX.CFG", "/L"};
    options.workingDirectory = dir_.path();
    return options;
  }
  // The door for a remote caller on a second pty as COM1.
  ProgramOptions Remote() const {
    ProgramOptions options = Local();
    options.args = {"GANVIX.CFG"};
    options.callerLine = true;
    return options;
  }

  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// The moment t in UTC, the door's zone in these scenarios, as the list shows
// it (strftime's format).
inline std::string ShownUtc(std::time_t t, const char* format) {
  std::tm fields{};
  gmtime_r(&t, &fields);
  char text[16];
  std::strftime(text, sizeof text, format, &fields);
  return text;
}

// A local logon on a board whose users are read through the configuration's
// line 7, in UTC, and the lists it shows.
class BoardListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  }

  void Configure(const std::string& line7) {
    board_.WriteFile("GANVIX.CFG",
                     "TRIBBS\r\ndrop\r\nHarbor BBS\r\nunused\r\n0\r\nboard\r\n" + line7 + "\r\n");
  }
  void LogOn(std::vector<std::string> env = {}) {
    ProgramOptions options = board_.Local();
    options.env = std::move(env);
    options.env.push_back("TZ=UTC0");
    session_ = std::make_unique<Session>(options);
    ASSERT_TRUE(session_->WaitForText("Please enter your name: ")) << Screen();
    session_->Type("Sysop\r");
    ASSERT_TRUE(WaitForMenu()) << Screen() << session_->standardError();
  }
  bool WaitForMenu() {
    return session_->WaitUntil([this] { return MenuDrawn(session_->sysop()); });
  }
  // Types keys and waits for the closing line of a list.
  bool List(std::string_view keys, std::string_view closing = "Press any key... ") {
    session_->Type(keys);
    return session_->WaitUntil([&] { return CursorAfter(session_->sysop(), closing); });
  }
  int Quit() {
    session_->Type("R");
    return session_->WaitForExit();
  }
  std::string Row(int row) { return session_->sysop().RowText(row); }
  std::string Screen() { return session_ ? session_->sysop().ScreenText() : ""; }
  // The list rows 3 to 20 that hold a user.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int row = 3; row <= 20 && Row(row).find_first_not_of(' ') != std::string::npos; ++row) {
      rows.push_back(Row(row));
    }
    return rows;
  }

  ViewerBoard board_;
  std::unique_ptr<Session> session_;
};

}  // namespace e2e

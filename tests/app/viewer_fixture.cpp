/*
 * Sets up a door session for a test and takes it down again. The constructor gives a local caller;
 * a test then writes one of the two kinds of user base and may turn the caller remote before it
 * runs viewer code. Much of this acts on state shared by the whole program, so the destructor has
 * to put it back for the next test.
 */
#include "app/viewer_fixture.h"

#include "app/viewer.h"
#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "door/door_startup.h"
#include "host/halt.h"
#include "session/status_line.h"
#include "support/fresh_state.h"
#include "support/local_screen.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace viewer_test {

// The logon time equals the start of the test clock, so no minutes count as used until a test
// moves the clock.
ViewerTest::ViewerTest() {
  // The screen as door start-up leaves it: output window on rows 1 to 23.
  console::Window(1, 1, console::kScreenColumns, 23);
  door::Current().session.logonTime = door::LogonTime{12, 0, 0};
  door::Current().session.bbsName = "Test Board";
}

// The port is closed while the fake UART behind it still exists; only then is the UART released
// and the shared state renewed.
ViewerTest::~ViewerTest() {
  comm::PortClose();
  uart_.reset();
  testing_support::StartAfresh();
}

// The file is open just for the count and closed again, so the code under test starts with no user
// file open.
void ViewerTest::WriteUsers(const std::vector<UserFixture>& users) {
  testing_support::WriteUsersFile(board_, testing_support::UsersFileBytes(users));
  userfile::SetUsersDir(text::Text(board_.path() + "/"));
  userfile::OpenUsersFile();
  door::Current().viewer.userCount = userfile::CountUserRecords();
  userfile::CloseUsersFile();
}

void ViewerTest::WriteEnigmaUsers(const std::vector<testing_support::EnigmaUser>& users) {
  board_.MakeDir("db");
  testing_support::WriteEnigmaDb(board_.At("db/user.sqlite3"), users);
  userfile::ChooseUserBase(*userfile::FindUserBaseKind("ENIGMA"),
                           text::Text(board_.At("db/user.sqlite3")));
  door::Current().viewer.userCount = userfile::Users().CountUsers();
}

// The fake UART must be installed before the port is opened, or the driver would not find it
// there.
void ViewerTest::BecomeRemote(std::int32_t rate) {
  uart_ = std::make_unique<testing_support::FakeUartBus>();
  uart_->Install();
  door::Current().session.baudRate = rate;
  door::Current().session.comPort = 1;
  comm::PortOpen(1);
  comm::PortSetParams(rate, 8, 0, 1);
}

void ViewerTest::Type(std::string_view keys) { console::PushKeys(keys); }

// Only a halt is caught; other exceptions reach the test framework. The -1 keeps a plain return
// apart from a halt with code 0.
int ViewerTest::RunUntilHalt(const std::function<void()>& body) {
  try {
    body();
  } catch (const host::HaltRequest& halt) {
    return halt.exitCode;
  }
  return -1;
}

std::string ViewerTest::Row(int row) const { return testing_support::ScreenRow(row); }

std::uint8_t ViewerTest::Attr(int column, int row) const { return console::CellAttr(column, row); }

std::string ViewerTest::Screen() const {
  std::string screen;
  for (int row = 1; row <= 23; ++row) {
    std::string line = Row(row);
    // On a blank row the search gives npos, and adding 1 wraps to 0, so the whole line is erased.
    // Blank rows above the last text remain as empty lines.
    line.erase(line.find_last_not_of(' ') + 1);
    screen += line;
    screen += '\n';
  }
  screen.erase(screen.find_last_not_of('\n') + 1);
  return screen;
}

}  // namespace viewer_test

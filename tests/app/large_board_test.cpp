// Boards of 32,768 users and more: the count the viewer takes at start-up is
// the file's whole number of records, and lists and searches go on to the
// last record. The user files are sparse: only the named records hold data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/list_commands.h"
#include "app/list_pages.h"
#include "app/viewer.h"
#include "app/viewer_fixture.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "door/door_startup.h"
#include "support/fresh_machine.h"
#include "support/user_records.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace viewer_test {
namespace {

constexpr std::int32_t kBoardSizes[] = {32767, 32768, 40000, 65535, 65536, 70000};

class LargeBoardTest : public ViewerTest {
 protected:
  // A board of count records: the first and the last named, the rest empty;
  // the configuration names it and the command line carries the
  // configuration, as start-up leaves them.
  void WriteBoard(std::int32_t count) {
    testing_support::WriteSparseUsersFile(
        board_.path(), count,
        {{1, {"First Caller", "Boise", "ID", "01/02/25 10:30"}},
         {count, {"Zed Lastone", "Tacoma", "WA", "03/04/26 11:45"}}});
    board_.Write("GANVIX.CFG",
                 "TRIBBS\r\ndrop\r\nTest Board\r\n\r\n0\r\n" + board_.path() + "\r\n");
    configPath_ = board_.At("GANVIX.CFG");
    argv_[0] = "ganvix";
    argv_[1] = configPath_.c_str();
    door::SetCommandLine(door::ParseCommandLine(2, argv_));
  }

  std::string configPath_;
  const char* argv_[2] = {};
};

// Through the viewer's own start-up: the count, then a name search that only
// the last record matches, seen by a remote caller.
TEST_F(LargeBoardTest, SearchFindsTheLastRecord) {
  for (std::int32_t count : kBoardSizes) {
    SCOPED_TRACE(count);
    WriteBoard(count);
    BecomeRemote();
    // Each status read lets a millisecond pass, so the terminal detection's
    // unanswered query runs out.
    uart_->onIn = [this](std::uint16_t) { clock_->AdvanceMillis(1); };
    door::Current().session.timeLimit = 60;
    // The terminal detection asks first and hears nothing; then N, the text,
    // a key at the closing line, and R at the menu.
    Type("NLASTONE\rkR");
    EXPECT_EQ(RunUntilHalt([] { app::ViewerMain(); }), 0);
    EXPECT_EQ(door::Current().viewer.userCount, count);
    EXPECT_EQ(CountOf(Sent(), "Zed Lastone"), 1u);
    EXPECT_NE(Sent().find(app::kEndOfSearch), std::string::npos);
    EXPECT_EQ(Sent().find(app::kNoRecordFound), std::string::npos);
    comm::PortClose();
    uart_.reset();
    testing_support::FreshMachine();
    console::Window(1, 1, console::kScreenColumns, 23);
  }
}

// V pages through every record: the last page holds the last record, and the
// number of pager prompts is that of the whole file.
TEST_F(LargeBoardTest, ViewAllReachesTheLastRecord) {
  for (std::int32_t count : {32768, 70000}) {
    SCOPED_TRACE(count);
    WriteBoard(count);
    userfile::SetUsersDir(text::Text(board_.path() + "/"));
    door::Current().viewer.userCount = userfile::Users().CountUsers();
    ASSERT_EQ(door::Current().viewer.userCount, count);
    std::int32_t prompts = (count - 1) / app::kRowsPerPage;
    Type(std::string(static_cast<std::size_t>(prompts), ' ') + "k");
    app::ListAllUsers();
    EXPECT_FALSE(console::KeyPressed());  // every prompt took its key
    std::int32_t lastRow = 3 + (count - 1) % app::kRowsPerPage;
    EXPECT_EQ(Row(lastRow).substr(0, 11), "Zed Lastone");
    EXPECT_NE(Screen().find("End of search...  Press any key..."), std::string::npos);
    console::ClrScr();
  }
}

}  // namespace
}  // namespace viewer_test

// A search that finds nothing for a long while goes in steps, between which
// the session's endings and the sysop's keys act; and the user file is never
// open while the door waits for a key.
#include <dirent.h>
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/list_commands.h"
#include "app/list_pages.h"
#include "app/viewer_fixture.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "console/pc_keys.h"
#include "door/door.h"
#include "host/dos_file.h"
#include "host/halt.h"
#include "host/signals.h"
#include "support/fresh_state.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace viewer_test {
namespace {

// The host's file system, with the test clock moving on at every read (the
// work a search does takes time) and a hook at each.
class TimedFileSystem : public host::FileSystem {
 public:
  explicit TimedFileSystem(host::TestClock& clock) : clock_(clock) { host::SetFileSystem(this); }
  ~TimedFileSystem() override { host::SetFileSystem(nullptr); }

  int Open(const std::string& path, int flags, int* fd) override {
    ++open_;
    return Host().Open(path, flags, fd);
  }
  int Kind(int fd, host::FileKind* kind) override { return Host().Kind(fd, kind); }
  int Seek(int fd, std::uint32_t offset) override { return Host().Seek(fd, offset); }
  int Read(int fd, void* buffer, std::size_t count, std::size_t* got) override {
    return Host().Read(fd, buffer, count, got);
  }
  int ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t count,
             std::size_t* got) override {
    ++reads;
    clock_.AdvanceMillis(millisPerRead);
    if (onRead) onRead(reads);
    return Host().ReadAt(fd, offset, buffer, count, got);
  }
  int Size(int fd, std::uint64_t* size) override { return Host().Size(fd, size); }
  int Identity(int fd, host::FileIdentity* identity) override {
    return Host().Identity(fd, identity);
  }
  int Close(int fd) override {
    ++closed_;
    return Host().Close(fd);
  }
  // Descriptors of the user file open now.
  int OpenNow() const { return open_ - closed_; }

  int reads = 0;
  int millisPerRead = 20;
  std::function<void(int reads)> onRead;

 private:
  static host::FileSystem& Host() { return host::HostFileSystem(); }
  host::TestClock& clock_;
  int open_ = 0;
  int closed_ = 0;
};

// Every read is in the file's second or before it: record by record, the
// file's own pace, so each record costs a read.
std::int64_t BeforeAnyFileTime() { return 0; }
// Long after the file's times: the file is quiet, and read in blocks.
std::int64_t AfterEveryFileTime() { return std::time(nullptr) + 100; }

class ListStepsTest : public ViewerTest {
 public:
  void Remote() { BecomeRemote(); }
  testing_support::FakeUartBus& Uart() { return *uart_; }

 protected:
  void WriteBoard(int users) {
    std::vector<UserFixture> board(static_cast<std::size_t>(users),
                                   {"Nobody Here", "Nowhere", "NW", "01/01/25 10:00"});
    WriteUsers(board);
    userfile::UserBaseInUse().usersFile.blocks.SetWallClockForTest(&BeforeAnyFileTime);
    door::Current().session.timeLimit = 60;
  }
};

constexpr int kUsers = 3000;

TEST_F(ListStepsTest, ALongSearchLetsTheEndingsAndTheSysopsKeysActBetweenSteps) {
  struct Case {
    const char* name;
    std::string keysAfterText;  // typed ahead, behind the search text
    std::function<void(ListStepsTest& t)> setUp;
    std::function<void(ListStepsTest& t, int reads)> atRead;  // at every read
    std::string cause;                                        // the ending noted
  } cases[] = {
      {"F9", std::string("\0", 1) + static_cast<char>(console::kScanF9), nullptr, nullptr,
       "ended by the sysop (F9)"},
      {"hang-up", "", [](ListStepsTest& t) { t.Remote(); },
       [](ListStepsTest& t, int reads) {
         if (reads == 100) t.Uart().msr &= static_cast<std::uint8_t>(~0x80);
       },
       "Loss of Carrier Detected!  Returning to BBS!"},
      {"time limit", "", [](ListStepsTest&) { door::Current().session.timeLimit = 1; }, nullptr,
       "Sorry, your time has expired!"},
      {"SIGTERM", "", nullptr,
       [](ListStepsTest&, int reads) {
         if (reads == 100) host::NoteSignalForTest(SIGTERM);
       },
       "signal SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBoard(kUsers);
    if (c.setUp) c.setUp(*this);
    TimedFileSystem fs(*clock_);
    fs.millisPerRead = 50;  // the whole search: 150 s
    fs.onRead = [&](int reads) {
      if (c.atRead) c.atRead(*this, reads);
    };
    Type("zzz\r" + c.keysAfterText);
    EXPECT_EQ(RunUntilHalt([] { app::SearchByName(); }), 0);
    EXPECT_EQ(host::EndingCause(), c.cause);
    // Ended within a few steps of 50 ms, not at the end of the search.
    EXPECT_LT(fs.reads, kUsers / 2);
    EXPECT_EQ(Screen().find(app::kNoRecordFound), std::string::npos);
    comm::PortClose();
    uart_.reset();
    // The next case starts as the fixture does.
    testing_support::StartAfresh();
    console::Window(1, 1, console::kScreenColumns, 23);
    door::Current().session.logonTime = door::LogonTime{12, 0, 0};
  }
}

TEST_F(ListStepsTest, KeysForTheNextKeyWaitStayQueuedAndTheSearchGoesOn) {
  WriteBoard(kUsers);
  TimedFileSystem fs(*clock_);
  // F7 (more time) acts during the search; F10 (the chat) and a plain key
  // wait for the next key wait, the no-record message's pause.
  Type(std::string("zzz\r") + '\0' + static_cast<char>(console::kScanF7) + '\0' +
       static_cast<char>(console::kScanF10) + "x");
  app::SearchByName();
  EXPECT_EQ(fs.reads, kUsers);
  EXPECT_GT(door::Current().session.timeLimit, 60);
  EXPECT_NE(Screen().find(app::kNoRecordFound), std::string::npos);
  ASSERT_TRUE(console::KeyPressed());
  EXPECT_EQ(console::ReadKey(), 0);
  EXPECT_EQ(console::ReadKey(), console::kScanF10);
  EXPECT_EQ(console::ReadKey(), 'x');
}

// A listing in blocks and record by record: whenever the door waits for a
// key, no descriptor of the user file is open.
TEST_F(ListStepsTest, TheUserFileIsNeverOpenAcrossAKeyWait) {
  for (bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "blocks" : "record by record");
    WriteBoard(100);
    if (blocks) userfile::UserBaseInUse().usersFile.blocks.SetWallClockForTest(&AfterEveryFileTime);
    BecomeRemote();
    TimedFileSystem fs(*clock_);
    fs.millisPerRead = 0;
    int waits = 0;
    // The caller's line is read at every key wait; the file must be closed.
    uart_->onIn = [&](std::uint16_t) {
      ++waits;
      EXPECT_EQ(fs.OpenNow(), 0);
    };
    Type(std::string(10, ' ') + "k");
    app::ListAllUsers();
    EXPECT_GT(waits, 0);
    EXPECT_GT(fs.reads, 0);
    EXPECT_NE(Screen().find("End of search..."), std::string::npos);
    comm::PortClose();
    uart_.reset();
  }
}

}  // namespace
}  // namespace viewer_test

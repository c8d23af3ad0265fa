// Only real files: a FIFO nobody writes or an endless device where the board's
// configuration, drop file or user file should be is refused at once, as a
// file that cannot be opened, with the host's reason on standard error; the
// door never blocks in an open or reads forever. A drop file the board left
// read-only is read as any other.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

// Puts something that is not a regular file where board file `name` was.
void ReplaceWithFifo(const FaultBoard& board, const std::string& name) {
  std::string path = board.path() + "/" + name;
  std::remove(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

void ReplaceWithEndlessDevice(const FaultBoard& board, const std::string& name) {
  std::string path = board.path() + "/" + name;
  std::remove(path.c_str());
  ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
}

struct StartCase {
  const char* name;
  const char* file;
  bool fifo;  // else /dev/zero
  const char* failure;
  const char* kind;
};

const StartCase kStartCases[] = {
    {"ConfigFifo", "GANVIX.CFG", true, "ERROR: Unable to open file 'GANVIX.CFG'!", "a FIFO"},
    {"ConfigZero", "GANVIX.CFG", false, "ERROR: Unable to open file 'GANVIX.CFG'!",
     "a character device"},
    {"DropFifo", "drop/TRIBBS.SYS", true, "ERROR: TRIBBS.SYS not found!", "a FIFO"},
    {"DropZero", "drop/TRIBBS.SYS", false, "ERROR: TRIBBS.SYS not found!", "a character device"},
};

class StartFileTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartFileTest, IsRefusedAtOnceWithTheHostReason) {
  const StartCase& c = GetParam();
  FaultBoard board;
  if (c.fifo) {
    ReplaceWithFifo(board, c.file);
  } else {
    ReplaceWithEndlessDevice(board, c.file);
  }
  auto start = std::chrono::steady_clock::now();
  Session s(board.Remote());
  EXPECT_NE(s.WaitForExit(5s), -1) << "the door is held by its " << c.file;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The door's own failure, and after it the host file tried and what is there.
  EXPECT_NE(s.standardError().find(c.failure), std::string::npos) << s.standardError();
  EXPECT_NE(s.standardError().find("Host file tried: " + board.path() + "/" + c.file + ", " +
                                   c.kind + ", not a regular file"),
            std::string::npos)
      << s.standardError();
  EXPECT_TRUE(s.SysopTerminalIsCooked());
}

INSTANTIATE_TEST_SUITE_P(Files, StartFileTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& param) {
                           return param.param.name;
                         });

// The user file is opened for every record: a FIFO there is refused each time
// (an empty list, as for a missing file) and said once.
TEST(UserFileKindTest, FifoAsTheUserFileGivesAnEmptyListAndOneDiagnostic) {
  FaultBoard board;
  ReplaceWithFifo(board, "board/MWORK/USERS.DAT");
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitForCallerText("End of search...  Press any key..."));
  std::size_t listed = s.callerReceived().size();
  s.CallerTypeBytes(" ");
  ASSERT_TRUE(s.WaitUntil(
      [&] { return s.callerReceived().find("Command?", listed) != std::string::npos; }));
  s.CallerTypeBytes("R");
  EXPECT_TRUE(s.WaitForCallerText("Now returning you to"));
  EXPECT_EQ(s.WaitForExit(), 0);
  std::string said = "host file tried: " + board.UsersFile() + ", a FIFO, not a regular file";
  std::size_t first = s.standardError().find(said);
  EXPECT_NE(first, std::string::npos) << s.standardError();
  EXPECT_EQ(s.standardError().find(said, first + 1), std::string::npos) << "said more than once";
}

// A board that stores its user file in lower case, among many other files:
// the door finds it without regard to case once, not for every record.
TEST(UserFileCaseTest, SearchOverALowerCaseUserFileAmongManyFilesIsQuick) {
  FaultBoard board(2000);
  std::string mwork = board.path() + "/board/MWORK";
  ASSERT_EQ(rename(board.UsersFile().c_str(), (mwork + "/users.dat").c_str()), 0);
  ASSERT_EQ(rename(mwork.c_str(), (board.path() + "/board/mwork").c_str()), 0);
  for (int i = 0; i < 20000; ++i) {
    board.WriteFile("board/mwork/msg" + std::to_string(i) + ".txt", "x");
  }
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("N");
  ASSERT_TRUE(s.WaitForCallerText("(ENTER to Abort) "));
  s.CallerTypeBytes("qqzzxx");
  ASSERT_TRUE(s.WaitForCallerText("qqzzxx"));
  auto start = std::chrono::steady_clock::now();
  s.CallerTypeBytes("\r");
  ASSERT_TRUE(s.WaitForCallerText("No Record Found For That Search String!"));
  // The lookup for every record took many seconds of CPU here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(ReadOnlyDropFileTest, IsReadAsAnyOther) {
  FaultBoard board;
  ASSERT_EQ(chmod((board.path() + "/drop/TRIBBS.SYS").c_str(), 0444), 0);
  ASSERT_EQ(chmod((board.path() + "/GANVIX.CFG").c_str(), 0444), 0);
  ASSERT_EQ(chmod(board.UsersFile().c_str(), 0444), 0);
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  EXPECT_TRUE(s.sysop().Contains("Jane Caller"));
  s.CallerTypeBytes("V");
  EXPECT_TRUE(s.WaitForCallerText("User Number 1"));
}

}  // namespace
}  // namespace e2e

// Only real lines: a caller's line that names a regular file (a copy of the
// user file, say) or a descriptor of one is no line at all. The door writes
// nothing into it, says why on standard error, and ends as it does when the
// caller's line cannot be opened: with no carrier.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

struct LineCase {
  const char* name;
  // The line setting for a board whose user file is copied to the file given.
  std::function<std::string(const std::string& file)> lineText;
  bool descriptor;
};

const LineCase kLineCases[] = {
    {"PathOfARegularFile", [](const std::string& file) { return file; }, false},
    {"DescriptorOfAFileOpenForWriting",
     [](const std::string& file) {
       // Inherited by the door: no close-on-exec, as a careless board leaves it.
       int fd = open(file.c_str(), O_RDWR);
       return "fd:" + std::to_string(fd);
     },
     true},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class NotALineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(NotALineTest, IsRefusedAndLeftAsItWas) {
  const LineCase& c = GetParam();
  FaultBoard board;
  std::string copy = board.path() + "/COPY.DAT";
  std::string users = ReadFile(board.UsersFile());
  board.WriteFile("COPY.DAT", users);
  std::string lineText = c.lineText(copy);
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.env.push_back("GANVIX_COM1=" + lineText);
  {
    Session s(options);
    // Ended at once, as with a line that does not open (its exit code is the
    // start-up's business).
    EXPECT_NE(s.WaitForExit(), -1);
    EXPECT_NE(s.standardError().find("COM1: " + (c.descriptor ? lineText : copy) +
                                     " is a regular file, not a line"),
              std::string::npos)
        << s.standardError();
  }
  if (c.descriptor) close(std::stoi(lineText.substr(3)));
  EXPECT_EQ(ReadFile(copy), users) << "the door wrote into a file named as its line";
}

INSTANTIATE_TEST_SUITE_P(Lines, NotALineTest, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& param) {
                           return param.param.name;
                         });

// A board that starts the door with standard error closed: the caller's line
// must not become descriptor 2, or the door's reports would go to the caller.
TEST(ClosedStandardErrorTest, IsNullSoNoLineLandsThereAndNoReportGoesAstray) {
  FaultBoard board(60);
  ProgramOptions options = board.Remote();
  options.args = {"-c", "exec \"$0\" \"$@\" 2>&-", options.path, "GANVIX.CFG"};
  options.path = "/bin/sh";
  Session s(options);
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  // Whatever the door opened first would have become descriptor 2.
  char target[256] = {};
  std::string fd2 = "/proc/" + std::to_string(s.pid()) + "/fd/2";
  ASSERT_GT(readlink(fd2.c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/dev/null");
  s.CallerTypeBytes("V");
  ASSERT_TRUE(s.WaitForCallerText("continue..."));
  WaitUntilCallerLineQuiet(s);
  ASSERT_EQ(truncate(board.UsersFile().c_str(), 10 * 1024 + 100), 0);
  s.CallerTypeBytes(" ");
  EXPECT_EQ(s.WaitForExit(), 100);
  EXPECT_EQ(s.callerReceived().find("Runtime error"), std::string::npos)
      << testing::PrintToString(s.callerReceived().substr(s.callerReceived().size() - 80));
}

}  // namespace
}  // namespace e2e

// The sample-board generator, run as the demo and the benchmarks run it, read
// back through the user file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace {

using testing_support::TempDir;

// The generator is built beside the tests: <build>/samples/make_sample_board.
std::string GeneratorPath() {
  // The link leads to the running test binary, so the path holds even after a test changes its
  // current directory. Two parent_path() steps drop the binary's name and then its directory,
  // leaving the build directory.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "samples" / "make_sample_board").string();
}

// Runs the generator and returns what it printed (exit status in *status).
std::string RunGenerator(const std::string& arguments, int* status) {
  // The shell splits this string, so arguments are parted by spaces and a directory containing
  // spaces or shell characters would break apart. Error output is dropped, leaving only standard
  // output to compare.
  std::string command = GeneratorPath() + " " + arguments + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  // Reading goes on to end of file before pclose(), since closing the pipe early could make the
  // generator's later writes fail.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // pclose() gives a wait status, not the exit code, hence the unpacking below; an end by signal
  // becomes -1. A generator the shell cannot find shows as 127.
  int raw = ::pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// Splits the --list output into one entry per line, with its fields parted by tabs. Empty fields
// are kept, so positions stay fixed: "A\t\tWA\t" gives "A", "", "WA", "".
std::vector<std::vector<std::string>> ListedUsers(const std::string& listing) {
  std::vector<std::vector<std::string>> users;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    // Whatever follows the last tab is a field even when empty, so three tabs make four fields.
    fields.push_back(line.substr(start));
    users.push_back(fields);
  }
  return users;
}

// The user base in use is state shared by the whole process, so it is reset on both sides of each
// test. The destructor's body runs before dir_ is destroyed, so the reset comes while the
// directory still exists.
class SampleBoardTest : public ::testing::Test {
 protected:
  SampleBoardTest() { userfile::UserBaseInUse() = userfile::UserBaseState{}; }
  ~SampleBoardTest() override { userfile::UserBaseInUse() = userfile::UserBaseState{}; }
  TempDir dir_;
};

TEST_F(SampleBoardTest, WrittenUsersReadBackThroughTheUserFile) {
  ASSERT_TRUE(std::filesystem::exists(GeneratorPath())) << GeneratorPath();
  // The date is taken before and after the run, so users dated today are still recognised if
  // midnight passes in between.
  std::string before = userfile::TodayText().str();
  int status = -1;
  auto users = ListedUsers(RunGenerator(dir_.path() + " 300 42 --list", &status));
  std::string after = userfile::TodayText().str();
  ASSERT_EQ(status, 0);
  ASSERT_EQ(users.size(), 300u);

  userfile::SetUsersDir(text::Text(dir_.path() + "/"));
  userfile::OpenUsersFile();
  ASSERT_EQ(userfile::CountUserRecords(), 300);
  userfile::CloseUsersFile();
  int today = 0;
  std::set<std::string> names;
  // Record numbers start at 1 and the listing at 0: record 1 is compared with users[0].
  for (std::int32_t n = 1; n <= 300; ++n) {
    SCOPED_TRACE(n);
    userfile::FetchUserRecord(n);
    const auto& u = users[static_cast<std::size_t>(n - 1)];
    ASSERT_EQ(u.size(), 4u);
    EXPECT_EQ(userfile::UserName(), u[0]);
    EXPECT_EQ(userfile::UserCity(), u[1]);
    EXPECT_EQ(userfile::UserState(), u[2]);
    EXPECT_EQ(userfile::UserLastCall(), u[3]);
    // Fourteen characters are a date, a space and a time, as in "12/24/26 22:10"; the first eight
    // are the date compared below.
    EXPECT_EQ(userfile::UserLastCall().size(), 14u);
    std::string date = userfile::UserLastCall().substr(0, 8).str();
    if (date == before || date == after) ++today;
    names.insert(u[0]);
  }
  EXPECT_GE(today, 15);   // a share called today ...
  EXPECT_LE(today, 120);  // ... not all of them
  // A set counts a name as 0 or 1, so this proves presence, not that a single user bears it. The
  // escaped bytes are code page 437 letters.
  for (const char* name :
       {"JACKSON", "Sonia Blake", "SMITH", "Smith John", "John Smith", "Schmidt", "MARY ANN JONES",
        "O'Brien", " Tom Baker", "Bj\x94rn \x99stlund", "Maximilian Fitzgerald-Kensington",
        "Bartholomew Christopher Worthington-Hale"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  EXPECT_GE(names.size(), 200u);  // generated names vary
}

TEST_F(SampleBoardTest, SameSeedSameUsersOtherSeedOthers) {
  int status = -1;
  std::string a = RunGenerator(dir_.path() + "/a 200 7 --list", &status);
  ASSERT_EQ(status, 0);
  std::string b = RunGenerator(dir_.path() + "/b 200 7 --list", &status);
  std::string c = RunGenerator(dir_.path() + "/c 200 8 --list", &status);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(dir_.Read("a/MWORK/USERS.DAT"), dir_.Read("b/MWORK/USERS.DAT"));
  // Each record takes 1024 bytes with nothing before or after, so 200 users make 204800. The size
  // also rules out two equal but empty reads above.
  EXPECT_EQ(dir_.Read("a/MWORK/USERS.DAT").size(), 200u * 1024);
}

TEST_F(SampleBoardTest, EdgeUsersHaveTheirAwkwardFields) {
  int status = -1;
  auto users = ListedUsers(RunGenerator(dir_.path() + " 1 --list", &status));
  ASSERT_EQ(status, 0);
  ASSERT_GE(users.size(), 14u);  // a small count still writes every fixed user
  bool emptyCityWithWa = false;
  bool emptyCityAndState = false;
  for (const auto& u : users) {
    emptyCityWithWa |= u[1].empty() && u[2] == "WA";
    emptyCityAndState |= u[1].empty() && u[2].empty();
  }
  EXPECT_TRUE(emptyCityWithWa);
  EXPECT_TRUE(emptyCityAndState);
}

TEST_F(SampleBoardTest, BadArgumentsAreRefused) {
  // In turn: no directory, a count that is no number, a negative count, one argument too many, and
  // two unknown options.
  for (const std::string& args :
       {std::string(""), dir_.path() + " many", dir_.path() + " -5", dir_.path() + " 10 1 2",
        std::string("--users 5"), std::string("-x")}) {
    SCOPED_TRACE(args);
    int status = -1;
    EXPECT_EQ(RunGenerator(args, &status), "");
    EXPECT_EQ(status, 2);
  }
}

TEST_F(SampleBoardTest, HelpPrintsTheUsageAndWritesNothing) {
  // "out" is a relative path, so a board written by mistake would land in this empty directory and
  // be noticed.
  testing_support::ScopedCurrentDir here(dir_.path());
  for (const char* help : {"--help", "-h", "out --help"}) {
    SCOPED_TRACE(help);
    int status = -1;
    std::string out = RunGenerator(help, &status);
    EXPECT_EQ(status, 0);
    // The usage line is 52 characters long; text after it is not compared, and shorter output
    // simply fails to match.
    EXPECT_EQ(out.substr(0, 52), "usage: make_sample_board DIR [COUNT [SEED]] [--list]");
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << "a board was written";
  }
}

}  // namespace

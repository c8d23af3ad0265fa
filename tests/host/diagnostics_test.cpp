/*
 * Checks where a diagnostic line and a session's ending line end up: standard error, a log file,
 * or held back while a view has the terminal. Text written to standard error is caught by pointing
 * that descriptor at a pipe while a short body runs, and log files are read back from a temporary
 * directory. Route, node, sink and log settings outlive a single call, so tests that change them
 * put them back, mostly through the fixture. A held line comes out when the machine is reset, so
 * that reset runs inside a capture of its own.
 */
#include "host/diagnostics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "attach/attach_run_dir.h"
#include "console/console.h"
#include "support/fresh_machine.h"
#include "support/temp_dir.h"

namespace host {
namespace {

// Reads what a diagnostic wrote to standard error through a pipe.
std::string CaptureStandardError(void (*body)()) {
  // The body runs to its end before anything is read, so its output must fit in the pipe's buffer;
  // a larger write would block with nobody reading.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  int saved = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  // From here descriptor 2 is the only write end. Were this one left open, the read loop below
  // would never see end of file.
  close(fds[1]);
  body();
  // Putting the old descriptor back closes the pipe's last write end, so this must come before the
  // loop that reads until end of file.
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(fds[0]);
  return out;
}

TEST(DiagnosticsTest, HeadlessLineGoesToStandardErrorWithLineEnd) {
  testing_support::FreshMachine();
  std::string out = CaptureStandardError([] { Diagnostic("COM1: no such device"); });
  EXPECT_EQ(out, "COM1: no such device\n");
}

TEST(DiagnosticsTest, WithViewTheLineWaitsUntilTheTerminalIsRestored) {
  testing_support::FreshMachine();
  console::PretendViewForTest();
  std::string during = CaptureStandardError([] { Diagnostic("host path /x/DOOR.SYS"); });
  EXPECT_EQ(during, "");
  // The reset needs a second capture because the held line is written during it, after the first
  // pipe is gone.
  std::string after = CaptureStandardError([] { testing_support::FreshMachine(); });
  EXPECT_EQ(after, "host path /x/DOOR.SYS\n");
}

TEST(DiagnosticsTest, TestSinkTakesEveryLine) {
  std::vector<std::string> seen;
  SetDiagnosticSinkForTest([&](std::string_view line) { seen.emplace_back(line); });
  Diagnostic("one");
  Diagnostic("two");
  // The sink refers to the local vector, so it is removed before that goes out of scope.
  SetDiagnosticSinkForTest(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

TEST(DiagnosticsTest, WhereEachKindOfLineGoes) {
  struct Case {
    const char* mode;
    DiagnosticRoute route;
    bool headless;
    bool logSetting;
    LinePlaces diagnostic;
    LinePlaces ending;
  };
  // In each pair the first flag is standard error and the second the log. The ending pair takes no
  // account of GANVIX_LOG, so rows that differ only in that setting share it.
  const Case cases[] = {
      // A view: standard error is the sysop's terminal; what goes there waits
      // for its restoration.
      {"view", DiagnosticRoute::kStandardError, false, false, {true, false}, {false, true}},
      {"view, GANVIX_LOG",
       DiagnosticRoute::kStandardError,
       false,
       true,
       {true, true},
       {false, true}},
      // No view, standard error the board's (a pipe, a file, a terminal of
      // its own).
      {"headless", DiagnosticRoute::kStandardError, true, false, {true, false}, {true, true}},
      {"headless, GANVIX_LOG",
       DiagnosticRoute::kStandardError,
       true,
       true,
       {true, true},
       {true, true}},
      // Standard error is the caller's line, or a board's terminal nobody reads.
      {"caller's stderr", DiagnosticRoute::kSystemLog, true, false, {false, true}, {false, true}},
      {"caller's stderr, GANVIX_LOG",
       DiagnosticRoute::kSystemLog,
       true,
       true,
       {false, true},
       {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(DiagnosticPlaces(c.route, c.logSetting), c.diagnostic);
    EXPECT_EQ(EndingLinePlaces(c.route, c.headless), c.ending);
  }
  // A settings file wins whether or not the system log can be reached; the second argument only
  // matters without one.
  EXPECT_EQ(ChooseLogTarget(true, true), LogTarget::kSettingFile);
  EXPECT_EQ(ChooseLogTarget(true, false), LogTarget::kSettingFile);
  EXPECT_EQ(ChooseLogTarget(false, true), LogTarget::kSystemLog);
  EXPECT_EQ(ChooseLogTarget(false, false), LogTarget::kRunDirectoryFile);
}

TEST(DiagnosticsTest, LogFileLineHasTheTimeTheProcessAndTheNodeAndStaysOneLine) {
  // The stamp is expected with offset +0000, so the zone is fixed, and tzset makes the C library
  // take up the changed TZ.
  testing_support::ScopedEnv utc("TZ", "UTC");
  tzset();
  std::time_t when = 1798864178;  // 2027-01-02 04:29:38 UTC
  EXPECT_EQ(LogFileLine("session ended: caller \"Ann\"", when, 4711, 3),
            "2027-01-02T04:29:38+0000 ganvix[4711] node 3: session ended: caller \"Ann\"\n");
  // Node 0 means no node is known yet and is written as a dash.
  EXPECT_EQ(LogFileLine("before the node", when, 12, 0),
            "2027-01-02T04:29:38+0000 ganvix[12] node -: before the node\n");
  // A name with a line end or an escape cannot forge a line or move a
  // terminal that shows the file; UTF-8 stays as it is.
  EXPECT_EQ(LogFileLine("caller \"Bj\xC3\xB6rn\r\nfake\x1b[2J\x7f\"", when, 1, 2),
            "2027-01-02T04:29:38+0000 ganvix[1] node 2: caller \"Bj\xC3\xB6rn??fake?[2J?\"\n");
}

// The real log writing, with the system log's reachability faked.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::FreshMachine();
    SetDiagnosticRoute(DiagnosticRoute::kSystemLog);
    SetDiagnosticNode(7);
    // With the system log out of reach, lines go to the run directory's file unless GANVIX_LOG
    // names another.
    SetSystemLogProbeForTest([] { return false; });
    // The run directory as main names it.
    SetLogRunDirectory({attach::AttachGroup, attach::PrepareRunDirectory});
  }
  void TearDown() override {
    SetLogRunDirectory({});
    SetSystemLogProbeForTest(nullptr);
    SetDiagnosticRoute(DiagnosticRoute::kStandardError);
    SetDiagnosticNode(0);
  }
  // The lines of a log file, each without its time stamp (up to the first blank).
  std::vector<std::string> Lines(const std::string& relative) {
    std::vector<std::string> lines;
    std::string text = dir_.Read(relative);
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      // A last line without a line end still counts: the end becomes the text's size, and the loop
      // then stops.
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      // Without a blank, find gives npos, and adding 1 wraps to 0, so the line is kept whole.
      lines.push_back(line.substr(line.find(' ') + 1));
      at = end + 1;
    }
    return lines;
  }

  // Must stay ahead of the environment members: their initialisers use its path.
  testing_support::TempDir dir_;
  testing_support::ScopedEnv runDir_{"GANVIX_RUN_DIR", dir_.At("run").c_str()};
  testing_support::ScopedEnv noGroup_{"GANVIX_ATTACH_GROUP", nullptr};
};

TEST_F(LogFileTest, WithoutASystemLogTheLinesGoToTheRunDirectory) {
  testing_support::ScopedEnv unset("GANVIX_LOG", nullptr);
  std::string pid = std::to_string(getpid());
  std::string err = CaptureStandardError([] {
    Diagnostic("COM1: no such device");
    ReportEndingLine("session ended: caller \"Ann\"", "");
  });
  EXPECT_EQ(err, "");  // standard error is the caller's
  EXPECT_EQ(
      Lines("run/ganvix.log"),
      (std::vector<std::string>{"ganvix[" + pid + "] node 7: COM1: no such device",
                                "ganvix[" + pid + "] node 7: session ended: caller \"Ann\""}));
  struct stat st {};
  ASSERT_EQ(stat(dir_.At("run/ganvix.log").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: owner only, for the file and for
  // its directory.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(stat(dir_.At("run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LogFileTest, TheSettingsFileTakesEveryLineWhateverTheSystemLog) {
  testing_support::ScopedEnv log("GANVIX_LOG", dir_.At("board.log").c_str());
  for (bool reachable : {true, false}) {
    SetSystemLogProbeForTest([reachable] { return reachable; });
    Diagnostic("to the log");
  }
  // Standard error the board's: diagnostics there and in the file, the ending
  // line too when no view showed it.
  SetDiagnosticRoute(DiagnosticRoute::kStandardError);
  std::string err = CaptureStandardError([] {
    Diagnostic("both places");
    ReportEndingLine("session ended", "");
  });
  EXPECT_EQ(err, "both places\nsession ended\n");
  std::vector<std::string> lines = Lines("board.log");
  // Two lines come from the loop, one for each probe answer, and two from the capture.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].ends_with("node 7: to the log"));
  EXPECT_TRUE(lines[1].ends_with("node 7: to the log"));
  EXPECT_TRUE(lines[2].ends_with("node 7: both places"));
  EXPECT_TRUE(lines[3].ends_with("node 7: session ended"));
  EXPECT_EQ(dir_.Read("run/ganvix.log"), "");
}

TEST_F(LogFileTest, WithAViewTheEndingLineIsLoggedAndOnlyTheWaitsTextRepeated) {
  testing_support::ScopedEnv log("GANVIX_LOG", dir_.At("board.log").c_str());
  SetDiagnosticRoute(DiagnosticRoute::kStandardError);
  console::PretendViewForTest();
  // The first argument is what the log gets; the second is the text held for the terminal.
  std::string during = CaptureStandardError(
      [] { ReportEndingLine("session ended: ..., Loss of Carrier", "Loss of Carrier"); });
  EXPECT_EQ(during, "");
  std::string after = CaptureStandardError([] { testing_support::FreshMachine(); });
  EXPECT_EQ(after, "Loss of Carrier\n");
  std::vector<std::string> lines = Lines("board.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("node 7: session ended: ..., Loss of Carrier")) << lines[0];
}

TEST_F(LogFileTest, ALinkOrAnotherKindOfFileInTheRunDirectoryIsNeverWritten) {
  testing_support::ScopedEnv unset("GANVIX_LOG", nullptr);
  dir_.MakeDir("run");
  chmod(dir_.At("run").c_str(), 0700);
  dir_.Write("victim", "kept\n");
  ASSERT_EQ(symlink(dir_.At("victim").c_str(), dir_.At("run/ganvix.log").c_str()), 0);
  Diagnostic("through the link");
  EXPECT_EQ(dir_.Read("victim"), "kept\n");
  // The link has to go first, since mkfifo fails on a name that exists.
  unlink(dir_.At("run/ganvix.log").c_str());
  ASSERT_EQ(mkfifo(dir_.At("run/ganvix.log").c_str(), 0600), 0);
  // A plain open of a FIFO for writing blocks until a reader comes, so a failure here would show
  // as a hang.
  Diagnostic("into a FIFO nobody reads");  // must not wait for a reader
  SUCCEED();
}

TEST_F(LogFileTest, AFileThatCannotBeWrittenLosesTheLineOnly) {
  // The parent directories do not exist, so the file cannot be created. The fixture's route keeps
  // standard error out of it, hence the empty capture.
  testing_support::ScopedEnv log("GANVIX_LOG", dir_.At("no/such/dir/board.log").c_str());
  std::string err = CaptureStandardError([] { Diagnostic("lost"); });
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace host

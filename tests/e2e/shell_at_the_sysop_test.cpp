// The sysop's shell where the sysop is, and the ending line where the board
// can read it. The caller is on a socket handed over as DOOR32.SYS names it,
// as a board's socket doors are started; the door's standard streams are a
// pty, either one a board opened and nobody reads (the door told --headless)
// or the sysop's own terminal with the door's view on it. The sysop attaches
// with `ganvix --attach` and presses Alt+D there. Where no system log can be
// reached, the ending line goes to ganvix.log in the run directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/shell_screens.h"
#include "e2e/viewer_board.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The caller's end of the socket: raw bytes, read as they come.
class SocketCaller {
 public:
  explicit SocketCaller(int fd) : fd_(fd) {}
  ~SocketCaller() { Close(); }
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;
  void Send(std::string_view bytes) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    (void)n;
  }
  bool WaitFor(std::string_view needle, std::size_t from = 0) {
    auto end = Clock::now() + kDefaultTimeout;
    while (received_.find(needle, from) == std::string::npos) {
      if (Clock::now() > end) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[8192];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  const std::string& received() const { return received_; }

 private:
  int fd_;
  std::string received_;
};

class ShellAtTheSysopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
    board_.WriteUsers(ShellUsers());
    board_.WriteFile("GANVIX.CFG", "DOOR32\r\ndrop\r\nTest Board\r\nunused\r\n0\r\nboard\r\n");
  }

  // The door with its caller on a socket; the caller's end is caller_.
  std::unique_ptr<Session> StartDoor(bool headless) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    board_.WriteFile("drop/door32.sys", "2\r\n" + std::to_string(fds[0]) +
                                            "\r\n115200\r\nTest Board\r\n1\r\nJane Caller\r\n"
                                            "jane\r\n100\r\n60\r\n1\r\n1\r\n");
    ProgramOptions options;
    options.path = BuiltProgram("ganvix");
    options.args = {"GANVIX.CFG"};
    if (headless) options.args.push_back("--headless");
    options.workingDirectory = board_.path();
    options.callerLineVariable = "";  // the door takes the handle DOOR32.SYS names
    options.env = {"GANVIX_RUN_DIR=" + runDir_, "GANVIX_LOG=" + logFile_, "COMSPEC=/bin/sh"};
    auto door = std::make_unique<Session>(std::move(options));
    close(fds[0]);
    caller_ = std::make_unique<SocketCaller>(fds[1]);
    // A board's pty that nobody reads, for the door told so.
    if (headless) door->StopReadingSysop();
    EXPECT_TRUE(caller_->WaitFor("Command? ")) << caller_->received();
    return door;
  }

  std::string SocketOf(Session& door) {
    std::string path;
    door.WaitUntil([&] {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(runDir_, error)) {
        if (entry.path().extension() == ".sock") path = entry.path().string();
      }
      return !path.empty();
    });
    return path;
  }

  std::unique_ptr<Session> Attach(const std::string& socket) {
    ProgramOptions options;
    options.path = BuiltProgram("ganvix");
    options.args = {"--attach", socket};
    options.env = {"GANVIX_RUN_DIR=" + runDir_};
    options.workingDirectory = board_.path();
    auto client = std::make_unique<Session>(std::move(options));
    EXPECT_TRUE(client->WaitUntil([&] { return SysopMenuDrawn(client->sysop()); }))
        << client->sysop().ScreenText() << client->standardError();
    return client;
  }

  // Alt+D at the attached terminal: a shell there that computes, and whose
  // exit brings the door's screen back to both sides.
  // The shell computes factor times 6, so each round's answer is its own.
  void ShellAtTheAttachedTerminal(Session& sysop, int factor) {
    std::string answer = "X" + std::to_string(factor * 6) + "Y";
    Terminal& screen = sysop.sysop();
    std::size_t mark = caller_->received().size();
    sysop.PressAlt('d');
    ASSERT_TRUE(caller_->WaitFor("Your sysop has dropped to DOS", mark));
    // The shell's prompt is there once the door's screen has gone.
    ASSERT_TRUE(sysop.WaitUntil([&] { return !screen.Contains("Command?"); }))
        << screen.ScreenText();
    sysop.Type("echo X$((6*" + std::to_string(factor) + "))Y\r");
    ASSERT_TRUE(sysop.WaitForText(answer)) << screen.ScreenText();
    std::size_t beforeExit = caller_->received().size();
    sysop.Type("exit\r");
    ASSERT_TRUE(sysop.WaitUntil([&] { return SysopMenuDrawn(screen); })) << screen.ScreenText();
    // The caller's screen is repainted, and the door takes the caller's keys.
    ASSERT_TRUE(caller_->WaitFor("Command? ", beforeExit));
    std::size_t beforeList = caller_->received().size();
    caller_->Send("V");
    ASSERT_TRUE(caller_->WaitFor("Arthur Dent", beforeList));
    caller_->Send("\r");
  }

  ViewerBoard board_;
  std::string runDir_ = board_.path() + "/run";
  std::string logFile_ = board_.path() + "/board.log";
  std::unique_ptr<SocketCaller> caller_;
};

TEST_F(ShellAtTheSysopTest, HeadlessOnABoardsTerminalTheAttachedSysopGetsAWorkingShell) {
  auto door = StartDoor(true);
  auto sysop = Attach(SocketOf(*door));
  ShellAtTheAttachedTerminal(*sysop, 7);
  // Twice: the first shell left nothing behind.
  ShellAtTheAttachedTerminal(*sysop, 8);

  // The caller returns to the board; the attached terminal shows the ending,
  // the log has it.
  caller_->Send("R");
  EXPECT_EQ(door->WaitForExit(), 0);
  EXPECT_EQ(sysop->WaitForExit(), 0);
  std::string log = ReadFile(logFile_);
  EXPECT_NE(log.find("node 1: session ended: caller \"Jane Caller\", node 1, "), std::string::npos)
      << log;
  // The board's terminal got no byte of a view.
  door->StopReadingSysop(false);
  door->Pump();
  EXPECT_EQ(door->sysop().ScreenText().find_first_not_of(" \n"), std::string::npos)
      << door->sysop().ScreenText();
  EXPECT_FALSE(door->sysop().altScreen());
}

TEST_F(ShellAtTheSysopTest, WithAViewTooTheAttachedSysopsAltDRunsTheShellAtTheAttach) {
  auto door = StartDoor(false);
  Terminal& view = door->sysop();
  ASSERT_TRUE(door->WaitUntil([&] { return SysopMenuDrawn(view); })) << view.ScreenText();
  auto sysop = Attach(SocketOf(*door));
  Terminal& attached = sysop->sysop();

  std::size_t mark = caller_->received().size();
  sysop->PressAlt('d');
  ASSERT_TRUE(caller_->WaitFor("Your sysop has dropped to DOS", mark));
  // The view stays the door's and shows what the console shows meanwhile.
  ASSERT_TRUE(door->WaitForText("Type EXIT to return to the door")) << view.ScreenText();
  ASSERT_TRUE(sysop->WaitUntil([&] { return !attached.Contains("Command?"); }));
  sysop->Type("echo X$((6*7))Y\r");
  ASSERT_TRUE(sysop->WaitForText("X42Y")) << attached.ScreenText();
  EXPECT_TRUE(view.altScreen());
  EXPECT_FALSE(view.Contains("X42Y")) << view.ScreenText();
  sysop->Type("exit\r");
  ASSERT_TRUE(sysop->WaitUntil([&] { return SysopMenuDrawn(attached); })) << attached.ScreenText();
  ASSERT_TRUE(door->WaitUntil([&] { return SysopMenuDrawn(view); })) << view.ScreenText();

  // The door's own keyboard still has its shell on the view.
  door->PressAlt('d');
  ASSERT_TRUE(door->WaitUntil([&] { return !view.altScreen(); })) << view.ScreenText();
  door->Type("echo L$((5*5))L\r");
  ASSERT_TRUE(door->WaitForText("L25L")) << view.ScreenText();
  EXPECT_FALSE(attached.Contains("L25L"));
  door->Type("exit\r");
  ASSERT_TRUE(door->WaitUntil([&] { return SysopMenuDrawn(view); })) << view.ScreenText();

  // The ending line is logged with a view too.
  caller_->Close();
  EXPECT_EQ(door->WaitForExit(), 0);
  std::string log = ReadFile(logFile_);
  EXPECT_NE(log.find("session ended: caller \"Jane Caller\", node 1, Loss of Carrier"),
            std::string::npos)
      << log;
}

// A machine without /dev/log, as in many containers: the door's diagnostics
// and its ending line go to ganvix.log in the run directory. Where this
// machine has a system log, the door runs in a mount namespace of its own in
// which /dev/log is a device that takes no connection (root only).
TEST(LogFileFallbackTest, WithoutASystemLogTheEndingLineLandsInTheRunDirectorysLog) {
  if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
  struct stat st {};
  bool systemLog = lstat("/dev/log", &st) == 0;
  if (systemLog && (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)) {
    GTEST_SKIP() << "this machine has /dev/log, and hiding it needs root and unshare";
  }
  ViewerBoard board;
  board.WriteUsers(ShellUsers());
  board.WriteTribbsSys(38400, true);
  std::string runDir = board.path() + "/run";
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.callerOnStdio = true;
  options.standardErrorToCaller = true;
  options.env = {"GANVIX_RUN_DIR=" + runDir, "GANVIX_LOG="};
  if (systemLog) {
    std::vector<std::string> door = {options.path};
    door.insert(door.end(), options.args.begin(), options.args.end());
    options.path = "/usr/bin/unshare";
    options.args = {"-m", "--", "/bin/sh", "-c",
                    "mount --bind /dev/null /dev/log && exec \"$0\" \"$@\""};
    options.args.insert(options.args.end(), door.begin(), door.end());
  }
  Session s(options);
  ASSERT_TRUE(s.WaitUntil([&] { return MenuDrawn(s.caller()); })) << s.caller().ScreenText();
  s.CallerTypeBytes("R");
  EXPECT_EQ(s.WaitForExit(), 0);
  std::string log = ReadFile(runDir + "/ganvix.log");
  // One line: the time, the process and the node, then the ending line.
  std::string expected = " ganvix[" + std::to_string(s.pid()) +
                         "] node 1: session ended: caller \"Jane Caller\", node 1, ";
  std::size_t at = log.find(expected);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.rfind('\n', at), std::string::npos);  // the first line
  EXPECT_EQ(log.substr(0, 4).find_first_not_of("0123456789"), std::string::npos) << log;
  EXPECT_EQ(log.back(), '\n');
  ASSERT_EQ(stat((runDir + "/ganvix.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing of it reached the caller.
  EXPECT_EQ(s.callerReceived().find("session ended"), std::string::npos);
}

}  // namespace
}  // namespace e2e

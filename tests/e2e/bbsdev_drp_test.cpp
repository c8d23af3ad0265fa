// A board that writes BBSDEV.DRP and sets BBSDEV_DRP to its path, as ENiGMA½
// does: the configuration names the type and nothing else is needed. The
// caller on a socket the door inherits (the sysop's view shows the alias on
// the status rows), and the caller on the door's standard streams with the
// file named by --drop, which wins over the variable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// ENiGMA½'s 19 lines for a caller on node 3, with the comm type and its
// parameter, the alias and the operator display given.
std::string BbsdevDrp(const std::string& commType, const std::string& parameter,
                      const std::string& alias, const std::string& operatorDisplay) {
  std::string lines[] = {
      "1.0",     commType, parameter, alias, "42",           "80",    "25",
      "Y",       "N",      "",        "",    "IBM437",       "en-US", "ENiGMA\xC2\xBD BBS 0.5.1",
      "Xibalba", "sysop",  "30",      "3",   operatorDisplay};
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

class BbsdevBoard : public FaultBoard {
 public:
  BbsdevBoard() {
    // Line 3 empty: the goodbye names the board as the drop file does.
    WriteFile("GANVIX.CFG", "BBSDEV\r\ndrop\r\n\r\nunused\r\n0\r\nboard\r\n");
  }
  // The board's drop directory for node 3, outside the door's.
  std::string NodeFile(const std::string& bytes) const {
    WriteFile("enigma/drop/node3/BBSDEV.DRP", bytes);
    return path() + "/enigma/drop/node3/BBSDEV.DRP";
  }
};

// Reads the socket's far end until needle came or the time is up.
bool ReadUntil(int fd, std::string& received, std::string_view needle) {
  auto end = Clock::now() + std::chrono::seconds(20);
  while (received.find(needle) == std::string::npos) {
    if (Clock::now() > end) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// The board's socket for the caller, inherited by the door; the test keeps
// the far end.
class SocketCall {
 public:
  SocketCall() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // The test's end must not go to the door.
    fcntl(fds_[1], F_SETFD, FD_CLOEXEC);
  }
  ~SocketCall() {
    if (fds_[0] >= 0) close(fds_[0]);
    close(fds_[1]);
  }
  int doorEnd() const { return fds_[0]; }
  int farEnd() const { return fds_[1]; }
  // Once the door runs: its end is the door's alone.
  void Handed() {
    close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

ProgramOptions OnASocket(const BbsdevBoard& board, const SocketCall& call,
                         const std::string& operatorDisplay) {
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.callerLineVariable = "";
  options.env.push_back("BBSDEV_DRP=" +
                        board.NodeFile(BbsdevDrp("socket", std::to_string(call.doorEnd()),
                                                 "NuSkooler", operatorDisplay)));
  return options;
}

TEST(BbsdevBoardTest, TheVariableAloneStartsTheDoorForACallerOnASocket) {
  BbsdevBoard board;
  SocketCall call;
  Session s(OnASocket(board, call, "Y"));
  call.Handed();
  std::string received;
  ASSERT_TRUE(ReadUntil(call.farEnd(), received, "Command?")) << received;
  // The operator display: the sysop's view with the alias on the status rows.
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.sysop().RowText(24).find("NuSkooler") != std::string::npos;
  })) << s.sysop().ScreenText();
  EXPECT_TRUE(s.WaitForText("Command?"));
  EXPECT_EQ(write(call.farEnd(), "R", 1), 1);
  EXPECT_TRUE(ReadUntil(call.farEnd(), received, "Now returning you to Xibalba")) << received;
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST(BbsdevBoardTest, NoOperatorDisplayLeavesTheStandardStreamsAlone) {
  BbsdevBoard board;
  SocketCall call;
  Session s(OnASocket(board, call, "N"));
  call.Handed();
  std::string received;
  ASSERT_TRUE(ReadUntil(call.farEnd(), received, "Command?")) << received;
  // The view and its status rows come before the menu when there is one.
  s.Pump(std::chrono::milliseconds(200));
  EXPECT_EQ(s.sysop().ScreenText().find_first_not_of(" \n"), std::string::npos)
      << s.sysop().ScreenText();
  EXPECT_EQ(write(call.farEnd(), "R", 1), 1);
  EXPECT_TRUE(ReadUntil(call.farEnd(), received, "Now returning you to Xibalba")) << received;
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST(BbsdevBoardTest, DropOptionWinsOverTheVariableForACallerOnTheStandardStreams) {
  BbsdevBoard board;
  board.WriteFile("drop/given.drp", BbsdevDrp("stdio", "", "Given Caller", "N"));
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.callerOnStdio = true;
  options.callerLineVariable = "";
  options.args = {"GANVIX.CFG", "--drop", "drop/given.drp"};
  options.env.push_back("BBSDEV_DRP=" +
                        board.NodeFile(BbsdevDrp("stdio", "", "Variable Caller", "N")));
  Session s(options);
  ASSERT_TRUE(s.WaitForCallerText("Command?")) << s.caller().ScreenText();
  s.CallerTypeBytes("R");
  EXPECT_TRUE(s.WaitForCallerText("Now returning you to Xibalba"));
  EXPECT_EQ(s.WaitForExit(), 0);
  // The board's log names the caller by the alias of the file --drop gave.
  EXPECT_NE(s.standardError().find("session ended: caller \"Given Caller\", node 3"),
            std::string::npos)
      << s.standardError();
}

TEST(BbsdevBoardTest, AFieldTheDoorCannotUseEndsTheStartWithItsLine) {
  BbsdevBoard board;
  std::string bytes = BbsdevDrp("stdio", "", "NuSkooler", "N");
  bytes.replace(bytes.find("IBM437"), 6, "KOI8-R");
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.callerOnStdio = true;
  options.callerLineVariable = "";
  options.env.push_back("BBSDEV_DRP=" + board.NodeFile(bytes));
  Session s(options);
  EXPECT_EQ(s.WaitForExit(), 1);
  // The file's name alone, as the streams may be the caller's; the line and
  // the reason.
  EXPECT_NE(s.standardError().find("\xE2\x96\xA0 ERROR reading from file: BBSDEV.DRP line 12: "
                                   "character set \"KOI8-R\" is neither UTF-8 nor IBM437!"),
            std::string::npos)
      << s.standardError();
  EXPECT_EQ(s.callerReceived().find("/enigma/drop"), std::string::npos) << "the host path";
}

}  // namespace
}  // namespace e2e

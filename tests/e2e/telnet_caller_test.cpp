// A telnet caller as present-day boards hand one over: a DOOR32.SYS of comm
// type 2 naming the connected socket the door inherits, and a board that
// listens on a loopback port for its door (tcp:). The test is the telnet
// client: it negotiates, sends commands among its keys, ends lines with CR NUL
// and CR LF, and reads the raw bytes the door sends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"
#include "support/user_records.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

// The far end of the caller's connection.
class TelnetPeer {
 public:
  explicit TelnetPeer(int fd) : fd_(fd) {}
  ~TelnetPeer() {
    if (fd_ >= 0) close(fd_);
  }
  void Send(const std::string& bytes) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    (void)n;
  }
  // Reads until needle arrived after from, or the time is up.
  bool WaitFor(std::string_view needle, std::size_t from = 0,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto end = Clock::now() + timeout;
    while (received_.find(needle, from) == std::string::npos) {
      if (Clock::now() > end) return false;
      Read(50);
    }
    return true;
  }
  void Read(int millis) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, millis) <= 0) return;
    char buffer[8192];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
  }
  void Close() {
    close(fd_);
    fd_ = -1;
  }
  const std::string& received() const { return received_; }

 private:
  int fd_;
  std::string received_;
};

// A board whose users include one with byte FFh in the name.
class TelnetBoard : public FaultBoard {
 public:
  TelnetBoard() {
    std::vector<testing_support::UserFields> users;
    for (int i = 1; i <= 30; ++i) {
      users.push_back({"User Number " + std::to_string(i), "City", "ST", "01/02/03 04:05"});
    }
    users.push_back({"Bj\xFFrn Borg", "Stockholm", "SE", "01/02/03 04:05"});
    WriteFile("board/MWORK/USERS.DAT", testing_support::UsersFileBytes(users));
  }
  ProgramOptions Door32(int handle) {
    WriteFile("GANVIX.CFG", "DOOR32\r\ndrop\r\n\r\nunused\r\n0\r\nboard\r\n");
    WriteFile("drop/door32.sys", "2\r\n" + std::to_string(handle) +
                                     "\r\n115200\r\nHarbor Test\r\n1\r\nSam Sysop\r\nsam\r\n100\r\n"
                                     "60\r\n1\r\n1\r\n");
    ProgramOptions options = Remote();
    options.callerLine = false;
    return options;
  }
};

// What PuTTY and the telnet client send at the start.
const std::string kNegotiation =
    "\xFF\xFD\x01"    // DO ECHO: agreed
    "\xFF\xFD\x03"    // DO SGA: agreed
    "\xFF\xFB\x1F"    // WILL NAWS: agreed
    "\xFF\xFB\x18"s;  // WILL TTYPE: refused

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// The whole call: negotiation, commands among the keys, CR NUL and CR LF, a
// name with FFh found and sent doubled. openedByDoor: a tcp: line, where the
// door asks for ECHO and SGA first and the client's requests cross its own.
void CallThroughTelnet(Session& s, TelnetPeer& peer, bool openedByDoor) {
  peer.Send(kNegotiation);
  if (openedByDoor) {
    ASSERT_TRUE(peer.WaitFor("\xFF\xFD\x1F\xFF\xFE\x18"s)) << "no DO NAWS, DONT TTYPE";
    EXPECT_EQ(peer.received().find("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03"s), 0u)
        << "the offers come first";
  } else {
    ASSERT_TRUE(peer.WaitFor("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F\xFF\xFE\x18"s))
        << "each request answered in turn";
  }
  ASSERT_TRUE(peer.WaitFor("Command?")) << peer.received();
  EXPECT_EQ(Count(peer.received(), "\xFF\xFB\x01"s), 1u) << "WILL ECHO once";
  EXPECT_EQ(Count(peer.received(), "\xFF\xFB\x03"s), 1u) << "WILL SGA once";
  EXPECT_EQ(peer.received().find("\xFF\xFC\x01"s), std::string::npos) << "ECHO was given up";
  std::size_t mark = peer.received().size();
  // N with a NOP before it, then the search text with an AYT inside and IAC
  // IAC for the byte FFh, ended by CR NUL.
  peer.Send("\xFF\xF1N"s);
  ASSERT_TRUE(peer.WaitFor("Enter Search String For Name", mark));
  peer.Send("j\xFF\xF6\xFF\xFFr\r\0"s);
  ASSERT_TRUE(peer.WaitFor("End of search...", mark)) << peer.received().substr(mark);
  std::string results = peer.received().substr(mark);
  EXPECT_NE(results.find("Bj\xFF\xFFrn Borg"), std::string::npos) << "FFh not doubled";
  EXPECT_EQ(results.find("User Number"), std::string::npos);
  // The NUL of CR NUL was no key: the results stay until a key comes.
  peer.Read(500);
  std::size_t afterResults = peer.received().size();
  EXPECT_EQ(peer.received().find("Command?", mark), std::string::npos) << "CR NUL made two keys";
  // CR LF at the closing prompt is one key: back at the menu, where the LF
  // would otherwise be a key of its own.
  peer.Send("\r\n");
  ASSERT_TRUE(peer.WaitFor("Command?", afterResults));
  peer.Read(300);
  std::string atMenu = peer.received().substr(afterResults);
  std::size_t first = atMenu.find("Command?");
  EXPECT_EQ(atMenu.find("Command?", first + 1), std::string::npos) << "CR LF made two keys";
  EXPECT_TRUE(s.running());
  // A lone CR outside BINARY goes out as CR NUL.
  EXPECT_NE(peer.received().find("\r\0"s), std::string::npos);
}

TEST(TelnetCallerTest, Door32SocketHandedOverSpeaksTelnet) {
  TelnetBoard board;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The door inherits fds[0] under the number DOOR32.SYS names; the test's
  // end must not go with it.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  ProgramOptions options = board.Door32(fds[0]);
  Session s(options);
  close(fds[0]);
  TelnetPeer peer(fds[1]);
  CallThroughTelnet(s, peer, false);
  // The connection's end is the carrier's: the door is gone at once.
  peer.Close();
  auto hungUp = Clock::now();
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_LT(Clock::now() - hungUp, std::chrono::seconds(1));
}

TEST(TelnetCallerTest, TcpLineToABoardThatListens) {
  TelnetBoard board;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.env.push_back("GANVIX_COM1=telnet:tcp:127.0.0.1:" +
                        std::to_string(ntohs(address.sin_port)));
  Session s(options);
  pollfd p{listener, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 20000), 0) << "the door did not connect";
  TelnetPeer peer(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  close(listener);
  CallThroughTelnet(s, peer, true);
  peer.Send("R");
  EXPECT_TRUE(peer.WaitFor("Now returning you to Fault Board"));
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e

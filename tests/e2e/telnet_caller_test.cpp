// A telnet caller as present-day boards hand one over: a DOOR32.SYS of comm
// type 2 naming the connected socket the door inherits, and a board that
// listens on a loopback port for its door (tcp:). The test is the telnet
// client: it negotiates, sends commands among its keys, ends lines with CR NUL
// and CR LF, and reads the raw bytes the door sends. Then clients as they
// are: one in line mode until it hears WILL ECHO, one that answers every
// answer with the opposite request, one that sends option requests by the
// hundred megabytes and never reads.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fault_board.h"
#include "e2e/harness.h"
#include "e2e/screen_pages.h"
#include "support/loopback_listener.h"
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
  testing_support::LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.env.push_back("GANVIX_COM1=telnet:tcp:127.0.0.1:" + std::to_string(listener.port()));
  Session s(options);
  int connection = listener.Accept(20000);
  ASSERT_GE(connection, 0) << "the door did not connect";
  TelnetPeer peer(connection);
  listener.Close();
  CallThroughTelnet(s, peer, true);
  peer.Send("R");
  EXPECT_TRUE(peer.WaitFor("Now returning you to Fault Board"));
  EXPECT_EQ(s.WaitForExit(), 0);
}

// What a telnet client's terminal shows of the door's bytes: option commands
// and subnegotiations taken out, IAC IAC as the byte FFh, CR NUL as CR.
std::string TelnetData(std::string_view raw) {
  std::string data;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(raw[i]);
    if (byte == 0xFF && i + 1 < raw.size()) {
      auto command = static_cast<std::uint8_t>(raw[++i]);
      if (command == 0xFF) {
        data += '\xFF';
      } else if (command >= 0xFB) {
        ++i;  // WILL, WONT, DO, DONT and their option
      } else if (command == 0xFA) {
        std::size_t end = raw.find("\xFF\xF0", i);
        i = end == std::string_view::npos ? raw.size() : end + 1;
      }
      continue;
    }
    data += raw[i];
    if (byte == '\r' && i + 1 < raw.size() && raw[i + 1] == '\0') ++i;
  }
  return data;
}

// IAC SB NAWS width height IAC SE.
std::string Naws(int columns, int rows) {
  return "\xFF\xFA\x1F"s + static_cast<char>(columns >> 8) + static_cast<char>(columns & 0xFF) +
         static_cast<char>(rows >> 8) + static_cast<char>(rows & 0xFF) + "\xFF\xF0"s;
}

// The window size a telnet client sends sets the caller's pages, read back on
// a terminal of that size; a new one sent while a page is shown counts from
// the next page.
TEST(TelnetCallerTest, WindowSizeSetsThePagesAndAChangeCountsFromTheNextPage) {
  TelnetBoard board;
  board.WriteUsers(200);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  Session s(board.Door32(fds[0]));
  close(fds[0]);
  TelnetPeer peer(fds[1]);
  peer.Send(kNegotiation + Naws(80, 24));
  ASSERT_TRUE(peer.WaitFor("Command?")) << peer.received();
  // The page on a client's terminal of rows by columns, from mark on (each
  // page begins with a clear and the cursor's return home).
  auto pageShown = [&](std::size_t mark, int rows, int columns, int first, int users) {
    std::string problem;
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
      Terminal t(rows, columns);
      t.Feed(CallerBytesToUtf8(TelnetData(peer.received().substr(mark))));
      problem = ListPageProblem(t, first, users);
      if (problem.empty()) return problem;
      peer.Read(50);
    }
    Terminal t(rows, columns);
    t.Feed(CallerBytesToUtf8(TelnetData(peer.received().substr(mark))));
    return problem + "\n" + t.ScreenText();
  };
  std::size_t mark = peer.received().size();
  peer.Send("V");
  EXPECT_EQ(pageShown(mark, 24, 80, 1, 17), "");
  mark = peer.received().size();
  peer.Send(Naws(132, 50));
  peer.Send(" ");
  EXPECT_EQ(pageShown(mark, 50, 132, 18, 43), "");
  peer.Send("S");
  ASSERT_TRUE(peer.WaitFor("Command?", mark + 1));
  EXPECT_TRUE(s.running());
}

// The far end of a call on either kind of telnet line: a socket the door
// inherits through DOOR32.SYS, or a tcp: connection the door makes to the
// test, which listens as a board would.
struct TelnetCall {
  std::unique_ptr<Session> session;
  std::unique_ptr<TelnetPeer> peer;
  int fd = -1;  // the peer's descriptor
};

// measureMemory: the door's resident size is watched. Under the address
// sanitizer freed memory is held back in its quarantine (up to 256 MB), which
// would grow the size of a door that frees what it allocates; a small
// quarantine leaves only what the door itself keeps.
TelnetCall StartCall(TelnetBoard& board, bool tcp, bool measureMemory = false) {
  std::vector<std::string> env;
  if (kAddressSanitized && measureMemory) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                  "quarantine_size_mb=1");
  }
  TelnetCall call;
  if (!tcp) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return call;
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    ProgramOptions options = board.Door32(fds[0]);
    options.env.insert(options.env.end(), env.begin(), env.end());
    call.session = std::make_unique<Session>(options);
    close(fds[0]);
    call.fd = fds[1];
  } else {
    testing_support::LoopbackListener listener;
    if (!listener.ok()) return call;
    ProgramOptions options = board.Remote();
    options.callerLine = false;
    options.env.push_back("GANVIX_COM1=telnet:tcp:127.0.0.1:" + std::to_string(listener.port()));
    options.env.insert(options.env.end(), env.begin(), env.end());
    call.session = std::make_unique<Session>(options);
    call.fd = listener.Accept(20000);
  }
  if (call.fd >= 0) call.peer = std::make_unique<TelnetPeer>(call.fd);
  return call;
}

const char* LineName(bool tcp) { return tcp ? "telnet:tcp:" : "a handed-over socket"; }

// A field of /proc/PID/status in kilobytes, -1 when unreadable.
long StatusKilobytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// A client in line mode (PuTTY, the telnet client, before anyone negotiated):
// it asks DO ECHO and DO SGA and holds every byte it would send, the
// terminal's answers to the door's queries among them, until it hears WILL
// ECHO. The door agrees at once, so the answers reach the terminal detection
// in time (an ANSI menu, quickly) and never wait to be read as keys later;
// a report that still comes late, with the first key, is no key either.
TEST(TelnetClientTest, LineModeClientIsLetGoAndGetsTheMenuAtOnce) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(LineName(tcp));
    TelnetBoard board;
    TelnetCall call = StartCall(board, tcp);
    ASSERT_TRUE(call.peer) << "no connection";
    TelnetPeer& peer = *call.peer;
    peer.Send("\xFF\xFD\x01\xFF\xFD\x03"s);
    std::string held;
    bool letGo = false;
    std::size_t queries = 0;
    Clock::time_point released{};
    auto end = Clock::now() + std::chrono::seconds(20);
    while (peer.received().find("Command?") == std::string::npos && Clock::now() < end) {
      peer.Read(20);
      call.session->Pump();
      // The terminal answers each position request (column 1, then the
      // character-set probe's two columns on: code page 437).
      for (std::size_t asked = Count(peer.received(), "\x1b[6n"); queries < asked; ++queries)
        held += queries == 0 ? "\x1b[5;1R" : "\x1b[5;3R";
      if (!letGo && peer.received().find("\xFF\xFB\x01"s) != std::string::npos) {
        letGo = true;
        released = Clock::now();
      }
      if (letGo && !held.empty()) {
        peer.Send(held);
        held.clear();
      }
    }
    ASSERT_TRUE(letGo) << "no WILL ECHO: the client stays in line mode";
    ASSERT_NE(peer.received().find("Command?"), std::string::npos) << "no menu";
    auto menuTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - released);
    std::printf("[ figures  ] %s: the menu %lld ms after the client was let go\n", LineName(tcp),
                static_cast<long long>(menuTime.count()));
    // Generous for a busy machine; a door waiting out the detection's own
    // time limits (the client never let go) takes seconds.
    EXPECT_LT(menuTime, std::chrono::seconds(2));
    std::string menu = peer.received().substr(peer.received().rfind("\x1b[6n"));
    EXPECT_NE(menu.find("\x1b[", 1), std::string::npos) << "the terminal's answers were late";
    // The answers were all taken by the detection: the menu was drawn once
    // and the first key is the caller's first command, even with a late
    // position report sent in the same burst.
    std::size_t mark = peer.received().size();
    peer.Send("\x1b[5;1Rv");
    ASSERT_TRUE(peer.WaitFor("User Number 1", mark));
    EXPECT_EQ(Count(peer.received(), "Command?"), 1u) << "stray keys redrew the menu";
    EXPECT_EQ(peer.received().find("Now returning you"), std::string::npos);
    EXPECT_TRUE(call.session->running());
  }
}

// A client that answers every answer with the opposite request: the door
// answers each request once and never an answer of the peer's, so the
// exchange lasts exactly as long as the peer keeps it up and stops the
// moment the peer stops; its memory stays where it was and it still works.
TEST(TelnetClientTest, PeerThatFlipsEveryOptionMakesNoLoop) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(LineName(tcp));
    TelnetBoard board;
    TelnetCall call = StartCall(board, tcp, true);
    ASSERT_TRUE(call.peer) << "no connection";
    TelnetPeer& peer = *call.peer;
    peer.Send("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x03"s);
    ASSERT_TRUE(peer.WaitFor("Command?"));
    long before = StatusKilobytes(call.session->pid(), "VmRSS");
    // The opposite of each command the door sends, as the peer's request.
    auto opposite = [](std::uint8_t verb) -> std::uint8_t {
      switch (verb) {
        case 251:
          return 254;  // WILL -> DONT
        case 252:
          return 253;  // WONT -> DO
        case 253:
          return 252;  // DO -> WONT
        default:
          return 251;  // DONT -> WILL
      }
    };
    std::size_t scanned = 0, replies = 0, requests = 0;
    auto flipping = [&] {
      std::string out;
      const std::string& got = peer.received();
      for (; scanned + 2 < got.size(); ++scanned) {
        if (static_cast<std::uint8_t>(got[scanned]) != 0xFF) continue;
        auto verb = static_cast<std::uint8_t>(got[scanned + 1]);
        if (verb == 0xFF) {
          ++scanned;
          continue;
        }
        if (verb < 251) continue;
        ++replies;
        out += "\xFF"s + static_cast<char>(opposite(verb)) + got[scanned + 2];
        scanned += 2;
      }
      return out;
    };
    flipping();  // what the door said before is not flipped
    replies = 0;
    // Kept going by the peer: a DO ECHO to start it off.
    peer.Send("\xFF\xFD\x01\xFF\xFD\x18"s);
    requests = 2;
    auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end) {
      peer.Read(20);
      call.session->Pump();
      std::string answer = flipping();
      requests += answer.size() / 3;
      peer.Send(answer);
    }
    // The peer stops answering: whatever was on its way arrives, then nothing.
    for (int i = 0; i < 10; ++i) peer.Read(50);
    flipping();
    std::size_t settled = replies;
    for (int i = 0; i < 20; ++i) {
      peer.Read(50);
      call.session->Pump();
    }
    flipping();
    std::printf("[ figures  ] %s: %zu flips answered in 3 s\n", LineName(tcp), replies);
    EXPECT_GT(replies, 100u) << "the door stopped answering";
    EXPECT_EQ(replies, settled) << "the door went on by itself";
    EXPECT_LE(replies, requests) << "an answer no request asked for";
    long after = StatusKilobytes(call.session->pid(), "VmRSS");
    EXPECT_LT(after - before, 4096) << before << " kB before, " << after << " kB after";
    std::size_t mark = peer.received().size();
    peer.Send("v");
    EXPECT_TRUE(peer.WaitFor("User Number 1", mark));
  }
}

// A caller that sends 100 MB of DO and DONT requests and never reads: the
// door reads them all, its answers stop at their limit and its memory stays
// flat; SIGTERM still ends it at once.
TEST(TelnetClientTest, OptionStormThatNeverReadsKeepsMemoryFlat) {
  constexpr std::size_t kStorm = 100'000'000;
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(LineName(tcp));
    TelnetBoard board;
    TelnetCall call = StartCall(board, tcp, true);
    ASSERT_TRUE(call.peer) << "no connection";
    TelnetPeer& peer = *call.peer;
    ASSERT_TRUE(peer.WaitFor("Command?"));
    Session& s = *call.session;
    long before = StatusKilobytes(s.pid(), "VmRSS");
    std::string chunk;
    while (chunk.size() < 65536) chunk += "\xFF\xFD\x01\xFF\xFE\x01\xFF\xFD\x18\xFF\xFE\x03"s;
    fcntl(call.fd, F_SETFL, fcntl(call.fd, F_GETFL) | O_NONBLOCK);
    std::size_t sent = 0, offset = 0;
    long peak = before;
    // Sends the storm on while more is to go, reading the door's size.
    auto storm = [&](std::size_t upTo, Clock::time_point until) {
      while (sent < upTo && Clock::now() < until) {
        pollfd p{call.fd, POLLOUT, 0};
        if (poll(&p, 1, 20) > 0) {
          ssize_t n = send(call.fd, chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL);
          if (n < 0 && errno != EAGAIN) return;
          if (n > 0) {
            sent += static_cast<std::size_t>(n);
            offset = (offset + static_cast<std::size_t>(n)) % chunk.size();
          }
        }
        long now = StatusKilobytes(s.pid(), "VmRSS");
        if (now < 0) return;  // the door is gone
        peak = std::max(peak, now);
        s.Pump();
      }
    };
    auto start = Clock::now();
    storm(kStorm, start + std::chrono::seconds(150));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ASSERT_GE(sent, kStorm) << "the door stopped reading";
    std::printf(
        "[ figures  ] %s: 100 MB of requests in %lld ms, resident %ld kB before, %ld kB "
        "at most\n",
        LineName(tcp), static_cast<long long>(took.count()), before, peak);
    // Sanitizers keep memory of their own; without them the whole door fits.
    if (!kAddressSanitized) {
      EXPECT_LT(peak, 16 * 1024);
    }
    EXPECT_LT(peak - before, 4096) << "the answers grew the door";
    // SIGTERM in the middle of the storm, which a thread of its own sends as
    // fast as the kernel takes it (faster than the door reads) until the
    // door ends.
    fcntl(call.fd, F_SETFL, fcntl(call.fd, F_GETFL) & ~O_NONBLOCK);
    timeval timeout{0, 200'000};
    setsockopt(call.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string flood;
    while (flood.size() < (1u << 20)) flood += chunk;
    std::atomic<bool> stop{false};
    std::thread flooder([&] {
      while (!stop && send(call.fd, flood.data(), flood.size(), MSG_NOSIGNAL) != 0 &&
             (errno == 0 || errno == EAGAIN || errno == EINTR || errno == EWOULDBLOCK)) {
        errno = 0;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto term = Clock::now();
    s.Kill(SIGTERM);
    int code = s.WaitForExit(std::chrono::seconds(10));
    stop = true;
    flooder.join();
    EXPECT_EQ(code, 0);
    auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - term);
    std::printf("[ figures  ] %s: SIGTERM in the storm ended the door in %lld ms\n", LineName(tcp),
                static_cast<long long>(ended.count()));
    EXPECT_LT(ended, std::chrono::seconds(3));
  }
}

// The door's CR LF reaches a caller on the board's pty (standard input and
// output) as it is: with the pty's output processing left on, an ENiGMA½
// caller got CR CR LF.
TEST(StdioPtyCallerTest, CrLfReachesTheCallersPtyUnchanged) {
  FaultBoard board;
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.callerOnStdio = true;
  options.callerRaw = false;  // the pty as a board opens it: cooked, OPOST and ONLCR on
  Session s(options);
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  const std::string& got = s.callerReceived();
  EXPECT_NE(got.find("\r\n"), std::string::npos);
  EXPECT_EQ(got.find("\r\r\n"), std::string::npos) << "output processing added a CR";
  s.Kill(SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.CallerTerminalIsCooked());
}

}  // namespace
}  // namespace e2e

#include "host/host_line.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/host_wait.h"
#include "pc/machine.h"
#include "pc/uart16550.h"
#include "support/fresh_machine.h"
#include "support/loopback_listener.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace host {
namespace {

using testing_support::PtyPair;

constexpr std::uint16_t kCom1 = 0x3F8;

std::string received;

// The door's handler in short: drain while data is ready, end of interrupt.
void CollectingHandler() {
  pc::In(kCom1 + pc::kUartIir);
  while (pc::In(kCom1 + pc::kUartLsr) & pc::kLsrDr)
    received.push_back(static_cast<char>(pc::In(kCom1 + pc::kUartRbr)));
  pc::Out(0x20, 0x20);
}

int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

class HostLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::FreshMachine();
    received.clear();
  }
  void TearDown() override {
    testing_support::FreshMachine();
    for (int n = 1; n <= 4; ++n) unsetenv(("GANVIX_COM" + std::to_string(n)).c_str());
  }

  void UseLine(int com, const std::string& lineText) {
    setenv(("GANVIX_COM" + std::to_string(com)).c_str(), lineText.c_str(), 1);
  }

  // COM1 opened as the driver opens it: handler on IRQ 4, FIFO at 14.
  void OpenCom1() {
    pc::In(kCom1 + pc::kUartRbr);
    pc::DisableInterrupts();
    pc::SetVector(0x0C, CollectingHandler);
    pc::Out(kCom1 + pc::kUartMcr, 0x0B);
    pc::Out(kCom1 + pc::kUartIer, 0x01);
    pc::Out(0x21, pc::In(0x21) & ~0x10);
    pc::EnableInterrupts();
    pc::Out(kCom1 + pc::kUartFcr, 0xC1);
  }

  void Send(std::string_view bytes) {
    for (char ch : bytes) pc::Out(kCom1, static_cast<std::uint8_t>(ch));
  }

  // Waits (pumping) until received holds count bytes or twenty seconds pass
  // (a sanitizer build on a busy machine can be slow to get there).
  void WaitForReceived(std::size_t count) {
    std::int64_t end = NowNanos() + 20'000'000'000;
    while (received.size() < count && NowNanos() < end) WaitForActivity(NowNanos() + 20'000'000);
  }

  bool Carrier() { return (pc::In(kCom1 + pc::kUartMsr) & kMsrDcd) != 0; }
};

TEST(LineAddressTest, EachFormIsReadOnceAndWrittenBackTheSame) {
  using Kind = LineAddress::Kind;
  struct Case {
    const char* lineText;
    Kind kind;
    bool telnet;
    int fd;
    const char* target;
  } cases[] = {
      {"", Kind::kNone, false, -1, ""},
      {"stdio", Kind::kStdio, false, -1, ""},
      {"telnet:stdio", Kind::kStdio, true, -1, ""},
      {"fd:7", Kind::kDescriptor, false, 7, ""},
      {"telnet:fd:12", Kind::kDescriptor, true, 12, ""},
      {"fd:x", Kind::kBadDescriptor, false, -1, "fd:x"},
      {"fd:", Kind::kBadDescriptor, false, -1, "fd:"},
      {"tcp:bbs.example:2323", Kind::kTcp, false, -1, "bbs.example:2323"},
      {"telnet:tcp:[::1]:23", Kind::kTcp, true, -1, "[::1]:23"},
      {"/dev/ttyS0", Kind::kPath, false, -1, "/dev/ttyS0"},
      {"telnet:/dev/pts/3", Kind::kPath, true, -1, "/dev/pts/3"},
      {"stdiox", Kind::kPath, false, -1, "stdiox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineText);
    LineAddress line = ParseLineAddress(c.lineText);
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.telnet, c.telnet);
    EXPECT_EQ(line.fd, c.fd);
    EXPECT_EQ(line.target, c.target);
    EXPECT_EQ(LineAddressText(line), c.lineText);
  }
}

TEST_F(HostLineTest, BytesTravelBothWaysThroughAPty) {
  PtyPair pty;
  UseLine(1, pty.slavePath());
  OpenCom1();
  pty.Send("hello, door");
  WaitForReceived(11);
  EXPECT_EQ(received, "hello, door");

  Send("hello, caller");
  FlushAll();
  EXPECT_EQ(pty.Receive(13), "hello, caller");
  EXPECT_TRUE(Carrier());
  EXPECT_NE(pc::In(kCom1 + pc::kUartMsr) & kMsrCts, 0);
}

TEST_F(HostLineTest, ByteValuesPassUnchanged) {
  PtyPair pty;
  UseLine(1, pty.slavePath());
  OpenCom1();
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  pty.Send(all);
  WaitForReceived(all.size());
  EXPECT_EQ(received, all) << "raw line: no echo, no CR/LF or signal characters";
  Send(all);
  FlushAll();
  EXPECT_EQ(pty.Receive(all.size()), all);
}

TEST_F(HostLineTest, OutputIsCollectedAndWrittenAtFourKilobytes) {
  PtyPair pty;
  UseLine(1, pty.slavePath());
  OpenCom1();
  Send(std::string(kLineFlushBytes - 1, 'a'));
  EXPECT_EQ(pty.ReceiveUntilQuiet(30), "") << "nothing leaves before a wait";
  Send("b");
  std::string got = pty.Receive(kLineFlushBytes);
  EXPECT_EQ(got.size(), kLineFlushBytes);
  EXPECT_EQ(got.back(), 'b');
}

TEST_F(HostLineTest, BytesBeyondTheFifoAreHeldBackWhileInterruptsAreOff) {
  PtyPair pty;
  UseLine(1, pty.slavePath());
  OpenCom1();
  pc::DisableInterrupts();
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>('A' + i % 26));
  pty.Send(sent);
  for (int i = 0; i < 20; ++i) WaitForActivity(NowNanos() + 5'000'000);
  EXPECT_TRUE(received.empty());
  pc::EnableInterrupts();
  WaitForReceived(sent.size());
  EXPECT_EQ(received, sent);
}

TEST_F(HostLineTest, HangUpDropsCarrierAtOnceAndTheLastBytesStayReadable) {
  PtyPair pty;
  UseLine(1, pty.slavePath());
  OpenCom1();
  ASSERT_TRUE(Carrier());
  // Interrupts off: the FIFO fills and the rest waits on the host side.
  pc::DisableInterrupts();
  std::string sent(100, 'z');
  sent.back() = '!';
  pty.Send(sent);
  // A pty discards what its slave has not read when the master closes, so the
  // far end hangs up only once the door's side has read everything.
  HostLine* line = pc::HostLineForTest(1);
  ASSERT_NE(line, nullptr);
  std::int64_t end = NowNanos() + 20'000'000'000;
  while (line->pendingInput() < sent.size() - pc::kUartFifoSize && NowNanos() < end) {
    WaitForActivity(NowNanos() + 5'000'000);
  }
  ASSERT_EQ(line->pendingInput(), sent.size() - pc::kUartFifoSize);
  pty.CloseMaster();
  for (int i = 0; i < 10; ++i) WaitForActivity(NowNanos() + 5'000'000);
  EXPECT_EQ(pc::In(kCom1 + pc::kUartMsr) & kMsrDcd, 0)
      << "received bytes waiting held the carrier up";
  pc::EnableInterrupts();
  EXPECT_EQ(received, sent);
  EXPECT_FALSE(Carrier());
  Send("lost");
  EXPECT_NE(pc::In(kCom1 + pc::kUartLsr) & pc::kLsrThre, 0)
      << "writes to a hung-up line go nowhere at once";
}

TEST_F(HostLineTest, StalledPeerHoldsThreLowAndTheWaitCountsTicks) {
  PtyPair pty;
  UseLine(1, pty.slavePath());
  OpenCom1();
  ScopedTestClock clock;
  // Fill until THRE stays low. The pty's kernel worker moves bytes from the
  // slave's side into the master's read buffer for a while after a write, so
  // THRE may rise again until that buffer is full (4095 bytes, the line
  // discipline's limit); from then on nothing moves until the peer reads. So
  // THRE is low for good once it is low after a flush that came after the
  // master's buffer was seen full.
  auto masterHolds = [&] {
    int count = 0;
    return ioctl(pty.masterFd(), FIONREAD, &count) == 0 ? count : -1;
  };
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::size_t written = 0;
  bool stalled = false;
  while (!stalled && written < 4'000'000 && std::chrono::steady_clock::now() < giveUp) {
    while ((pc::In(kCom1 + pc::kUartLsr) & pc::kLsrThre) && written < 4'000'000) {
      pc::Out(kCom1, 'x');
      ++written;
    }
    bool masterFull = masterHolds() >= 4095;
    FlushAll();
    stalled = masterFull && !(pc::In(kCom1 + pc::kUartLsr) & pc::kLsrThre);
    if (!stalled) usleep(5'000);
  }
  ASSERT_TRUE(stalled) << "THRE must go low when nobody reads; written " << written
                       << ", master holds " << masterHolds();
  std::uint16_t start = BiosTickCount();
  for (int i = 0; i < pc::kStatusSpinReads + 50; ++i)
    ASSERT_EQ(pc::In(kCom1 + pc::kUartLsr) & pc::kLsrThre, 0);
  EXPECT_GE(static_cast<std::uint16_t>(BiosTickCount() - start), 49)
      << "each unchanged poll waits a tick";

  // The pty moves bytes between its sides in a kernel worker, so the peer may
  // need a few reads before the door's side has room again.
  std::string drained;
  bool ready = false;
  giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready && std::chrono::steady_clock::now() < giveUp) {
    drained += pty.ReceiveUntilQuiet(20);
    ready = (pc::In(kCom1 + pc::kUartLsr) & pc::kLsrThre) != 0;
  }
  EXPECT_TRUE(ready) << "a reading peer frees the transmitter";
  while (drained.size() < written && std::chrono::steady_clock::now() < giveUp) {
    FlushAll();
    drained += pty.ReceiveUntilQuiet(20);
  }
  EXPECT_EQ(drained, std::string(written, 'x'));
}

TEST_F(HostLineTest, SocketDescriptorCarriesBytesAndHangsUpOnClose) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  UseLine(1, "fd:" + std::to_string(pair[0]));
  OpenCom1();
  ASSERT_EQ(write(pair[1], "hi", 2), 2);
  WaitForReceived(2);
  EXPECT_EQ(received, "hi");
  Send("yo");
  FlushAll();
  char buffer[8] = {};
  ASSERT_EQ(read(pair[1], buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "yo");
  EXPECT_NE(fcntl(pair[0], F_GETFD) & FD_CLOEXEC, 0);

  close(pair[1]);
  std::int64_t end = NowNanos() + 20'000'000'000;
  while (Carrier() && NowNanos() < end) {
  }
  EXPECT_FALSE(Carrier());
  Send("after");  // no SIGPIPE, nothing kept
  FlushAll();
  testing_support::FreshMachine();
  close(pair[0]);
}

TEST_F(HostLineTest, LineThatCannotBeOpenedHasCtsUpAndCarrierDown) {
  struct Case {
    const char* lineText;
  };
  const Case cases[] = {{"/nonexistent/ttyS9"}, {"fd:999"}, {"fd:x1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineText);
    auto line = HostLine::Open(c.lineText);
    EXPECT_EQ(line->kind(), HostLineKind::kNone);
    EXPECT_FALSE(line->error().empty());
    EXPECT_EQ(line->ModemInputs() & (kMsrCts | kMsrDcd), kMsrCts);
    EXPECT_TRUE(line->CanTransmit());
    line->Transmit('x');
    EXPECT_EQ(line->pendingOutput(), 0u);
  }
}

// Only a terminal, a socket or a pipe can be the caller's line. Anything else,
// by path or by descriptor, is a line that cannot be opened, with the reason;
// nothing is written to it, and its descriptor flags are left alone.
TEST_F(HostLineTest, OnlyTerminalsSocketsAndPipesAreLines) {
  testing_support::TempDir dir;
  dir.Write("USERS.DAT", "precious");
  ASSERT_EQ(mkfifo(dir.At("fifo").c_str(), 0600), 0);
  int fifoKeeper = open(dir.At("fifo").c_str(), O_RDWR | O_NONBLOCK);  // a writer is there
  int file = open(dir.At("USERS.DAT").c_str(), O_RDWR);
  int fileFlags = fcntl(file, F_GETFL);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  PtyPair pty;
  struct Case {
    std::string lineText;
    std::string reason;  // empty: a line
  };
  const Case cases[] = {
      {dir.At("USERS.DAT"), dir.At("USERS.DAT") + " is a regular file, not a line"},
      {dir.path(), dir.path() + " is a directory, not a line"},
      {"/dev/null", "/dev/null is a device that is no terminal, not a line"},
      {"fd:" + std::to_string(file),
       "fd:" + std::to_string(file) + " is a regular file, not a line"},
      {pty.slavePath(), ""},
      {dir.At("fifo"), ""},
      {"fd:" + std::to_string(pipeFds[0]), ""},
      {"fd:" + std::to_string(sockets[0]), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineText);
    auto line = HostLine::Open(c.lineText);
    if (c.reason.empty()) {
      EXPECT_NE(line->kind(), HostLineKind::kNone) << line->error();
    } else {
      EXPECT_EQ(line->kind(), HostLineKind::kNone);
      EXPECT_EQ(line->error(), c.reason);
      line->Transmit('x');
      line->Flush();
    }
  }
  EXPECT_EQ(dir.Read("USERS.DAT"), "precious");
  EXPECT_EQ(fcntl(file, F_GETFL), fileFlags);
  for (int fd : {fifoKeeper, file, pipeFds[0], pipeFds[1], sockets[0], sockets[1]}) close(fd);
}

TEST_F(HostLineTest, SettingWinsOverTheChosenLineAndThereIsNoDefaultDevice) {
  for (int n = 1; n <= 4; ++n) unsetenv(("GANVIX_COM" + std::to_string(n)).c_str());
  EXPECT_EQ(HostLineAddress(1), "");
  EXPECT_EQ(HostLineAddress(4), "");
  EXPECT_FALSE(CallerLineIsStdio());
  SetChosenLine(1, "telnet:fd:7");
  EXPECT_EQ(HostLineAddress(1), "telnet:fd:7");
  EXPECT_FALSE(CallerLineIsStdio());
  UseLine(1, "/nonexistent/ttyS0");
  EXPECT_EQ(HostLineAddress(1), "/nonexistent/ttyS0");
  struct Case {
    const char* lineText;
    bool stdio;
  };
  const Case cases[] = {{"stdio", true},      {"telnet:stdio", true}, {"fd:0", true},
                        {"fd:2", true},       {"fd:999", false},      {"tcp:127.0.0.1:23", false},
                        {"/dev/ttyS0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineText);
    SetChosenLine(2, c.lineText);
    EXPECT_EQ(CallerLineIsStdio(), c.stdio);
  }
  SetChosenLine(1, "");
  SetChosenLine(2, "");
}

TEST_F(HostLineTest, ALineThatIsTheDoorsOwnStandardStreamIsStdio) {
  struct stat in {};
  if (fstat(STDIN_FILENO, &in) != 0) GTEST_SKIP() << "no standard input";
  int copy = dup(STDIN_FILENO);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Case {
    std::string lineText;
    bool stdio;
  };
  const Case cases[] = {
      {"fd:" + std::to_string(copy), true},
      {"telnet:fd:" + std::to_string(copy), true},
      {"/proc/self/fd/0", true},
      {"fd:" + std::to_string(fds[0]), false},
      {"/nonexistent/tty", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineText);
    SetChosenLine(1, c.lineText);
    EXPECT_EQ(CallerLineIsStdio(), c.stdio);
  }
  SetChosenLine(1, "");
  for (int fd : {copy, fds[0], fds[1]}) close(fd);
}

// Standard streams put on the given descriptors for the life of the object.
class StandardStreamsOn {
 public:
  StandardStreamsOn(int in, int out) : in_(dup(STDIN_FILENO)), out_(dup(STDOUT_FILENO)) {
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
  }
  ~StandardStreamsOn() {
    dup2(in_, STDIN_FILENO);
    dup2(out_, STDOUT_FILENO);
    close(in_);
    close(out_);
  }

 private:
  int in_, out_;
};

tcflag_t OutputFlags(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t.c_oflag;
}

// The door's CR LF reaches a stdio caller's terminal unchanged: output
// processing is off while the line is open, whether standard output is the
// same terminal as standard input or one of its own (input a pipe), and it is
// back as it was afterwards.
TEST_F(HostLineTest, StdioTerminalOutputLeavesUnprocessed) {
  for (bool sameTerminal : {true, false}) {
    SCOPED_TRACE(sameTerminal ? "input and output one terminal" : "output a terminal of its own");
    PtyPair pty;
    int slave = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios cooked{};
    tcgetattr(slave, &cooked);
    cooked.c_oflag |= OPOST | ONLCR;
    tcsetattr(slave, TCSANOW, &cooked);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
      StandardStreamsOn streams(sameTerminal ? slave : fds[0], slave);
      auto line = HostLine::Open("stdio");
      ASSERT_EQ(line->kind(), HostLineKind::kStdio);
      EXPECT_EQ(OutputFlags(slave) & OPOST, 0u);
      for (char ch : std::string_view("A\r\nB\n")) line->Transmit(static_cast<std::uint8_t>(ch));
      line->Flush();
      EXPECT_EQ(pty.Receive(5), "A\r\nB\n");
    }
    EXPECT_EQ(OutputFlags(slave) & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));
    for (int fd : {slave, fds[0], fds[1]}) close(fd);
  }
}

TEST_F(HostLineTest, InheritedDescriptorsAreNotedAtStart) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int file = open("/dev/null", O_RDONLY);
  NoteInheritedDescriptors();
  int later[2];
  ASSERT_EQ(pipe(later), 0);
  EXPECT_EQ(InheritedDescriptorKind(fds[0]), InheritedKind::kPipe);
  EXPECT_EQ(InheritedDescriptorKind(sockets[1]), InheritedKind::kSocket);
  EXPECT_EQ(InheritedDescriptorKind(file), InheritedKind::kOther);
  EXPECT_EQ(InheritedDescriptorKind(later[0]), InheritedKind::kNotOpen)
      << "a descriptor of the door's own is no handle from the board";
  EXPECT_EQ(InheritedDescriptorKind(-1), InheritedKind::kNotOpen);
  for (int fd : {fds[0], fds[1], sockets[0], sockets[1], file, later[0], later[1]}) close(fd);
  NoteInheritedDescriptors();
}

TEST_F(HostLineTest, LineOpensOnlyWhenItsUartIsFirstTouched) {
  PtyPair pty;
  UseLine(1, "/nonexistent/ttyS0");
  UseLine(2, pty.slavePath());
  int before = OpenDescriptorCount();
  PumpAll();
  pc::In(kCom1 + pc::kUartScr);
  EXPECT_EQ(OpenDescriptorCount(), before) << "COM2 untouched, nothing opened";
  pc::In(0x2F8 + pc::kUartScr);
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// A connected socket pair whose far end the test speaks on.
struct SocketPeer {
  int door = -1;
  int far = -1;
  SocketPeer() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      door = fds[0];
      far = fds[1];
    }
  }
  ~SocketPeer() {
    if (door >= 0) close(door);
    if (far >= 0) close(far);
  }
  void Send(std::string_view bytes) const {
    ssize_t n = write(far, bytes.data(), bytes.size());
    (void)n;
  }
  // What arrives within a short while.
  std::string Receive() const {
    std::string got;
    char buffer[4096];
    pollfd p{far, POLLIN, 0};
    while (poll(&p, 1, 100) > 0) {
      ssize_t n = read(far, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
};

TEST_F(HostLineTest, CrThenLfOrNulIsOneEnterOnEveryLineKind) {
  struct Case {
    const char* name;
    std::vector<std::string> sends;  // each sent on its own, with a pause between
    std::string delivered;
  };
  const Case cases[] = {
      {"CR LF", {"a\r\nb"}, "a\rb"},
      {"CR NUL", {"a\r", std::string("\0b", 2)}, "a\rb"},
      {"LF after a pause", {"smith\r", "\n"}, "smith\r"},
      {"lone LF and lone NUL stay keys", {std::string("\n\0x", 3)}, std::string("\n\0x", 3)},
      {"two Enters", {"\r\n\r\n"}, "\r\r"},
      {"CR CR LF", {"\r\r\n"}, "\r\r"},
      {"only the first LF belongs to the Enter", {"\r\n\n"}, "\r\n"},
      {"CR LF NUL", {std::string("\r\n\0", 3)}, std::string("\r\0", 2)},
  };
  for (const char* kind : {"pty", "socket", "telnet socket"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind) + ": " + c.name);
      testing_support::FreshMachine();
      received.clear();
      PtyPair pty;
      SocketPeer peer;
      bool isPty = std::string_view(kind) == "pty";
      if (isPty) {
        UseLine(1, pty.slavePath());
      } else {
        UseLine(1, (std::string_view(kind) == "telnet socket" ? "telnet:fd:" : "fd:") +
                       std::to_string(peer.door));
      }
      OpenCom1();
      for (const std::string& bytes : c.sends) {
        if (isPty) {
          pty.Send(bytes);
        } else {
          peer.Send(bytes);
        }
        for (int i = 0; i < 4; ++i) WaitForActivity(NowNanos() + 5'000'000);
      }
      WaitForReceived(c.delivered.size());
      for (int i = 0; i < 4; ++i) WaitForActivity(NowNanos() + 5'000'000);
      EXPECT_EQ(received, c.delivered);
      testing_support::FreshMachine();
    }
  }
}

TEST_F(HostLineTest, TelnetSocketCarriesOnlyDataAndDoublesIac) {
  SocketPeer peer;
  UseLine(1, "telnet:fd:" + std::to_string(peer.door));
  OpenCom1();
  ASSERT_TRUE(pc::HostLineForTest(1)->telnet());
  // NOP, AYT, a doubled IAC, a window-size subnegotiation, and DO BINARY.
  const std::string request = std::string("a\xFF\xF1") + "b\xFF\xF6" + "c\xFF\xFF" + "d" +
                              std::string("\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0", 9) + "e" +
                              std::string("\xFF\xFD\x00", 3);
  peer.Send(request);
  WaitForReceived(6);
  for (int i = 0; i < 4; ++i) WaitForActivity(NowNanos() + 5'000'000);
  EXPECT_EQ(received,
            "abc\xFF"
            "de");
  EXPECT_EQ(peer.Receive(), std::string("\xFF\xFB\x00", 3))
      << "DO BINARY is answered WILL BINARY, once";
  // In BINARY a CR goes out alone; 0xFF is doubled.
  Send("J\xFFy\r");
  FlushAll();
  EXPECT_EQ(peer.Receive(), "J\xFF\xFFy\r");
  EXPECT_TRUE(Carrier());
  close(peer.far);
  peer.far = -1;
  std::int64_t end = NowNanos() + 5'000'000'000;
  while (Carrier() && NowNanos() < end) WaitForActivity(NowNanos() + 5'000'000);
  EXPECT_FALSE(Carrier()) << "the socket's end is the carrier's";
}

// A socket a board handed over gets no request of the door's own (the board
// may have negotiated, or the socket carries no telnet at all), but a client
// that nobody negotiated with is answered, once: then it works a key at a
// time. The window size it reports is kept with the line.
TEST_F(HostLineTest, HandedOverTelnetSocketOnlyAnswers) {
  SocketPeer peer;
  UseLine(1, "telnet:fd:" + std::to_string(peer.door));
  OpenCom1();
  Send("menu");
  FlushAll();
  EXPECT_EQ(peer.Receive(), "menu") << "nothing asked unprompted";
  EXPECT_FALSE(pc::HostLineForTest(1)->windowSize().known);
  peer.Send(std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F", 9));
  peer.Send(std::string("\xFF\xFA\x1F\x00\x84\x00\x2B\xFF\xF0", 9));
  peer.Send("v");
  WaitForReceived(1);
  EXPECT_EQ(received, "v");
  EXPECT_EQ(peer.Receive(), std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F", 9));
  TelnetWindowSize size = pc::HostLineForTest(1)->windowSize();
  EXPECT_TRUE(size.known);
  EXPECT_EQ(size.columns, 132);
  EXPECT_EQ(size.rows, 43);
  // The same requests again match the state: no answer.
  peer.Send(std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1Fw", 10));
  WaitForReceived(2);
  Send("!");
  FlushAll();
  EXPECT_EQ(peer.Receive(), "!");
}

// A peer that sends option requests and never reads: the answers wait up to
// the limit, then the line is held like any full line (THRE low, so the
// held-output rules apply) and further requests are dropped; the data among
// them still arrives. Once the peer reads, the line takes bytes again.
TEST_F(HostLineTest, TelnetAnswersToAPeerThatNeverReadsAreBounded) {
  SocketPeer peer;
  fcntl(peer.far, F_SETFL, fcntl(peer.far, F_GETFL) | O_NONBLOCK);
  UseLine(1, "telnet:fd:" + std::to_string(peer.door));
  OpenCom1();
  std::string chunk;
  for (int i = 0; i < 1000; ++i) chunk += i % 2 ? "\xFF\xFE\x01" : "\xFF\xFD\x01";
  chunk += "k";
  HostLine* line = pc::HostLineForTest(1);
  std::size_t sent = 0;
  std::int64_t end = NowNanos() + 20'000'000'000;
  // 8 MB of requests, far beyond what the kernel holds for the peer.
  while (sent < 8'000'000 && NowNanos() < end) {
    ssize_t n = write(peer.far, chunk.data(), chunk.size());
    if (n == static_cast<ssize_t>(chunk.size())) {
      sent += chunk.size();
      ASSERT_LE(line->pendingOutput(), kTelnetReplyLimit + 3);
      continue;
    }
    if (n > 0) {
      // Keep whole requests: send the rest of this chunk blocking.
      std::string rest = chunk.substr(static_cast<std::size_t>(n));
      while (!rest.empty() && NowNanos() < end) {
        ssize_t m = write(peer.far, rest.data(), rest.size());
        if (m > 0) rest.erase(0, static_cast<std::size_t>(m));
        WaitForActivity(NowNanos() + 1'000'000);
      }
      sent += chunk.size();
    }
    WaitForActivity(NowNanos() + 1'000'000);
  }
  ASSERT_GE(sent, 8'000'000u) << "the door stopped reading";
  for (int i = 0; i < 20 && received.size() < sent / chunk.size(); ++i)
    WaitForActivity(NowNanos() + 10'000'000);
  EXPECT_EQ(received, std::string(sent / chunk.size(), 'k'));
  EXPECT_GE(line->pendingOutput(), kTelnetReplyLimit);
  EXPECT_LE(line->pendingOutput(), kTelnetReplyLimit + 3);
  EXPECT_GT(line->droppedTelnetRequests(), 0u);
  EXPECT_EQ(pc::In(kCom1 + pc::kUartLsr) & pc::kLsrThre, 0) << "a full line holds THRE low";
  // The peer reads: the answers leave and the line takes bytes again.
  char buffer[65536];
  std::size_t read = 0;
  end = NowNanos() + 20'000'000'000;
  while ((line->pendingOutput() > 0 || (pc::In(kCom1 + pc::kUartLsr) & pc::kLsrThre) == 0) &&
         NowNanos() < end) {
    ssize_t n = ::read(peer.far, buffer, sizeof buffer);
    if (n > 0) read += static_cast<std::size_t>(n);
    WaitForActivity(NowNanos() + 1'000'000);
  }
  EXPECT_EQ(line->pendingOutput(), 0u);
  EXPECT_NE(pc::In(kCom1 + pc::kUartLsr) & pc::kLsrThre, 0);
  EXPECT_GE(read, kTelnetReplyLimit);
}

TEST_F(HostLineTest, TelnetOutsideBinarySendsCrNulForALoneCr) {
  SocketPeer peer;
  UseLine(1, "telnet:fd:" + std::to_string(peer.door));
  OpenCom1();
  Send("A\r\nB\rC\r");
  FlushAll();
  EXPECT_EQ(peer.Receive(), std::string("A\r\nB\r\0C\r\0", 9));
}

TEST_F(HostLineTest, TcpLineConnectsToAListeningBoard) {
  testing_support::LoopbackListener listener;
  ASSERT_TRUE(listener.ok());

  UseLine(1, "telnet:tcp:127.0.0.1:" + std::to_string(listener.port()));
  OpenCom1();
  HostLine* line = pc::HostLineForTest(1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->kind(), HostLineKind::kSocket) << line->error();
  int board = listener.Accept(5000);
  ASSERT_GE(board, 0);
  ASSERT_EQ(write(board, "hi\xFF\xFF", 4), 4);
  WaitForReceived(3);
  EXPECT_EQ(received, "hi\xFF");
  Send("ok");
  FlushAll();
  // The door opened this connection: it asks for its echo and go-ahead
  // suppression before anything else.
  std::string got;
  char buffer[64] = {};
  pollfd p{board, POLLIN, 0};
  while (got.size() < 11 && poll(&p, 1, 5000) > 0) {
    ssize_t n = read(board, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03ok");
  close(board);
  std::int64_t end = NowNanos() + 5'000'000'000;
  while (Carrier() && NowNanos() < end) WaitForActivity(NowNanos() + 5'000'000);
  EXPECT_FALSE(Carrier());
}

TEST_F(HostLineTest, TcpLineThatCannotConnectHasNoCarrier) {
  struct Case {
    const char* lineText;
  };
  const Case cases[] = {{"tcp:127.0.0.1:1"},
                        {"tcp:127.0.0.1"},
                        {"tcp::23"},
                        {"tcp:host:"},
                        {"telnet:tcp:127.0.0.1:1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineText);
    auto line = HostLine::Open(c.lineText);
    EXPECT_EQ(line->kind(), HostLineKind::kNone);
    EXPECT_NE(line->error().find("tcp:"), std::string::npos) << line->error();
  }
}

// The UART hands a raw line's bytes to its output buffer without a call while
// they stay below the flush size; across that size, on a telnet line and after
// a hang-up, every byte goes through Transmit. Either way the far end gets
// exactly what Transmit alone sends, and a hung-up line takes nothing more.
TEST_F(HostLineTest, BytesTheUartHandsOverArriveAsTransmitSendsThem) {
  std::string pattern;
  for (int i = 0; i < 3 * static_cast<int>(kLineFlushBytes) + 7; ++i)
    pattern.push_back(static_cast<char>(i % 7 == 0 ? 0xFF : i % 5 == 0 ? '\r' : 'a' + i % 26));
  // What the far end of a fresh line on a socket pair reads when each byte is
  // handed over by send (draining whenever the line says it is full).
  auto farEnd = [&](const char* prefix, auto send) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    auto line = HostLine::Open(prefix + ("fd:" + std::to_string(fds[0])));
    EXPECT_EQ(line->kind(), HostLineKind::kSocket) << line->error();
    std::string got;
    char buf[4096];
    auto drain = [&] {
      line->Flush();
      ssize_t n;
      while ((n = read(fds[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    };
    for (char ch : pattern) {
      std::int64_t end = NowNanos() + 20'000'000'000;
      while (!line->CurrentCanTransmit() && NowNanos() < end) drain();
      send(*line, static_cast<std::uint8_t>(ch));
    }
    std::int64_t end = NowNanos() + 20'000'000'000;
    while (line->pendingOutput() > 0 && NowNanos() < end) drain();
    drain();
    // After the far end goes, nothing more is kept.
    close(fds[1]);
    end = NowNanos() + 20'000'000'000;
    while (!line->hungUp() && NowNanos() < end) line->Service();
    EXPECT_TRUE(line->hungUp());
    send(*line, 'x');
    EXPECT_EQ(line->pendingOutput(), 0u);
    line.reset();
    return got;
  };
  auto handedOver = [](UartPeer& peer, std::uint8_t byte) { peer.TransmitByte(byte); };
  auto transmitted = [](UartPeer& peer, std::uint8_t byte) { peer.Transmit(byte); };
  for (const char* prefix : {"", "telnet:"}) {
    SCOPED_TRACE(prefix);
    std::string viaTransmit = farEnd(prefix, transmitted);
    EXPECT_GE(viaTransmit.size(), pattern.size());
    if (*prefix == 0) {
      EXPECT_EQ(viaTransmit, pattern);
    }
    EXPECT_EQ(farEnd(prefix, handedOver), viaTransmit);
  }
}

}  // namespace
}  // namespace host

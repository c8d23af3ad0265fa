// The door's attach socket, driven in-process: real Unix sockets in a private
// run directory, the door's waits pumped by the test, clients that misbehave.
#include "attach/attach_server.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "attach/attach_protocol.h"
#include "attach/attach_run_dir.h"
#include "console/console.h"
#include "host/clock.h"
#include "host/diagnostics.h"
#include "host/host_wait.h"
#include "support/fresh_machine.h"
#include "support/fresh_state.h"
#include "support/temp_dir.h"
#include "support/unix_socket.h"

namespace attach {
namespace {

using attach::MessageType;
using attach::Mode;

// One wait of the door, short.
void PumpDoor() { host::WaitForActivity(host::NowNanos() + 5'000'000); }

bool PumpDoorUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 400; ++i) {
    if (condition()) return true;
    PumpDoor();
  }
  return condition();
}

// A client that speaks the protocol (or not) from the test.
class TestClient {
 public:
  explicit TestClient(const std::string& path) : fd_(testing_support::ConnectUnix(path)) {}
  ~TestClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  void SendRaw(std::string_view raw) {
    ssize_t n = send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL);
    (void)n;
  }
  void Send(MessageType type, std::string_view payload) {
    std::string out;
    attach::AppendMessage(out, type, payload);
    SendRaw(out);
  }
  void Hello(Mode mode, std::uint16_t version = attach::kProtocolVersion) {
    Send(MessageType::kHello, attach::EncodeHello(version, mode));
  }
  // Reads what has arrived (without waiting) into messages and the screen.
  void Take() {
    char buffer[65536];
    for (;;) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) closed = true;
      if (n <= 0) return;
      bytes += static_cast<std::size_t>(n);
      reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      while (auto m = reader_.Next()) {
        if (m->type == static_cast<std::uint8_t>(MessageType::kScreen)) {
          EXPECT_TRUE(attach::ApplyScreen(m->payload, screen));
        }
        messages.push_back(*m);
      }
    }
  }
  bool Has(MessageType type) const {
    for (const auto& m : messages)
      if (m.type == static_cast<std::uint8_t>(type)) return true;
    return false;
  }
  std::string Payload(MessageType type) const {
    for (const auto& m : messages)
      if (m.type == static_cast<std::uint8_t>(type)) return m.payload;
    return "";
  }
  // Pumps the door until this client has a message of type (or is closed).
  bool WaitFor(MessageType type) {
    return PumpDoorUntil([&] {
             Take();
             return Has(type) || closed;
           }) &&
           Has(type);
  }
  bool WaitClosed() {
    return PumpDoorUntil([&] {
      Take();
      return closed;
    });
  }
  int fd() const { return fd_; }

  std::vector<attach::Message> messages;
  attach::ScreenState screen;
  bool closed = false;
  std::size_t bytes = 0;

 private:
  int fd_;
  attach::MessageReader reader_;
};

std::string ScreenText(const attach::ScreenState& s, int row) {
  std::string text;
  for (int c = 0; c < console::kScreenColumns; ++c)
    text.push_back(static_cast<char>(s.cells[((row - 1) * 80 + c) * 2]));
  return text;
}

class AttachServerTest : public ::testing::Test {
 protected:
  void SetUp() override { CatchDiagnostics(); }
  void TearDown() override {
    host::SetDiagnosticSinkForTest(nullptr);
    testing_support::StartAfresh();
  }

  void CatchDiagnostics() {
    host::SetDiagnosticSinkForTest(
        [this](std::string_view line) { diagnostics_.emplace_back(line); });
  }
  // A fresh Machine, as a new run of the door: the old server is stopped and
  // forgotten.
  void Restart() {
    testing_support::FreshMachine();
    CatchDiagnostics();
  }
  std::string Start(int node = 0) {
    AttachServerStart(node);
    return AttachSocketPath();
  }
  std::string Drained() {
    std::string codes;
    while (console::KeyPressed()) codes.push_back(static_cast<char>(console::ReadKey()));
    return codes;
  }

  testing_support::TempDir dir_;
  std::string runDir_ = dir_.At("run");
  testing_support::ScopedEnv env_{"GANVIX_RUN_DIR", runDir_.c_str()};
  testing_support::ScopedEnv group_{"GANVIX_ATTACH_GROUP", nullptr};
  std::vector<std::string> diagnostics_;
};

TEST_F(AttachServerTest, ListensInAPrivateDirectoryAndGoesAwayAtTheEnd) {
  std::string path = Start();
  EXPECT_EQ(path, runDir_ + "/pid" + std::to_string(getpid()) + ".sock");
  struct stat st {};
  ASSERT_EQ(lstat(runDir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Nothing but the socket: it was bound under a name of its own first.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runDir_),
                          std::filesystem::directory_iterator()),
            1);
  AttachServerStop();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(AttachServerTest, WatcherGetsTheWholeScreenThenChangedRows) {
  console::ConsoleWrite("Hello there");
  TestClient watcher(Start());
  watcher.Hello(Mode::kWatch);
  ASSERT_TRUE(watcher.WaitFor(MessageType::kScreen));
  EXPECT_TRUE(watcher.Has(MessageType::kWelcome));
  EXPECT_EQ(ScreenText(watcher.screen, 1).substr(0, 11), "Hello there");
  EXPECT_EQ(watcher.screen.cursorColumn, 12);

  std::size_t before = watcher.messages.size();
  console::GotoXY(1, 20);
  console::textAttr = 0x1E;
  console::ConsoleWrite("row twenty");
  ASSERT_TRUE(PumpDoorUntil([&] {
    watcher.Take();
    return watcher.messages.size() > before;
  }));
  const attach::Message& delta = watcher.messages.back();
  EXPECT_EQ(delta.payload.size(), 3 + 1 + attach::kRowBytes);  // row 20 only
  EXPECT_EQ(ScreenText(watcher.screen, 20).substr(0, 10), "row twenty");
  EXPECT_EQ(watcher.screen.cells[(19 * 80) * 2 + 1], 0x1E);
  EXPECT_EQ(watcher.screen.cursorRow, 20);
}

TEST_F(AttachServerTest, TheSysopsKeysAreTheConsolesKeysAndWatchersHaveNone) {
  std::string path = Start();
  TestClient sysop(path);
  sysop.Hello(Mode::kKeys);
  ASSERT_TRUE(sysop.WaitFor(MessageType::kWelcome));
  EXPECT_TRUE(AttachKeysHeld());
  sysop.Send(MessageType::kKeys, std::string("ab\x00\x41", 4));  // a, b, F7
  ASSERT_TRUE(PumpDoorUntil([] { return console::KeyPressed(); }));
  PumpDoor();
  EXPECT_EQ(console::ReadKey(), 'a');
  // Each is the attached sysop's: a command acts at that terminal.
  EXPECT_EQ(console::LastKeySource(), console::KeySource::kAttach);
  EXPECT_EQ(Drained(), std::string("b\x00\x41", 3));
  EXPECT_EQ(console::LastKeySource(), console::KeySource::kAttach);

  TestClient watcher(path);
  watcher.Hello(Mode::kWatch);
  ASSERT_TRUE(watcher.WaitFor(MessageType::kWelcome));
  watcher.Send(MessageType::kKeys, "x");
  EXPECT_TRUE(watcher.WaitClosed());
  EXPECT_EQ(Drained(), "");
  // The sysop is still at the keys.
  sysop.Send(MessageType::kKeys, "z");
  ASSERT_TRUE(PumpDoorUntil([] { return console::KeyPressed(); }));
  EXPECT_EQ(Drained(), "z");
}

TEST(AttachShellPlaceTest, TheShellRunsWhereTheSysopWhoPressedTheKeyIs) {
  struct Case {
    const char* name;
    console::KeySource source;
    bool headless;
    bool keysHeld;
    ShellPlace place;
  };
  const Case cases[] = {
      {"attached sysop, door with a view", console::KeySource::kAttach, false, true,
       ShellPlace::kAttachedTerminal},
      {"attached sysop, headless door", console::KeySource::kAttach, true, true,
       ShellPlace::kAttachedTerminal},
      {"attached sysop gone since, view", console::KeySource::kAttach, false, false,
       ShellPlace::kNowhere},
      {"attached sysop gone since, headless", console::KeySource::kAttach, true, false,
       ShellPlace::kNowhere},
      {"door's keyboard, view, sysop attached too", console::KeySource::kLocal, false, true,
       ShellPlace::kDoorTerminal},
      {"door's keyboard, view", console::KeySource::kLocal, false, false,
       ShellPlace::kDoorTerminal},
      {"headless, sysop attached", console::KeySource::kLocal, true, true,
       ShellPlace::kAttachedTerminal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseShellPlace(c.source, c.headless, c.keysHeld), c.place);
  }
}

TEST_F(AttachServerTest, SecondSysopAtTheKeysAndOtherVersionsAreRefusedWithAReason) {
  std::string path = Start();
  TestClient sysop(path);
  sysop.Hello(Mode::kKeys);
  ASSERT_TRUE(sysop.WaitFor(MessageType::kWelcome));

  TestClient second(path);
  second.Hello(Mode::kKeys);
  ASSERT_TRUE(second.WaitFor(MessageType::kRefused));
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_NE(second.Payload(MessageType::kRefused).find("already has a sysop at the keys"),
            std::string::npos);

  TestClient future(path);
  future.Hello(Mode::kWatch, 2);
  ASSERT_TRUE(future.WaitFor(MessageType::kRefused));
  auto refusal = attach::DecodeVersioned(future.Payload(MessageType::kRefused));
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->first, attach::kProtocolVersion);
  EXPECT_NE(refusal->second.find("version 1"), std::string::npos) << refusal->second;
  EXPECT_NE(refusal->second.find("version 2"), std::string::npos) << refusal->second;

  // Once the sysop lets go, another may take the keys.
  sysop.Send(MessageType::kDetach, "");
  ASSERT_TRUE(PumpDoorUntil([] { return !AttachKeysHeld(); }));
  TestClient third(path);
  third.Hello(Mode::kKeys);
  EXPECT_TRUE(third.WaitFor(MessageType::kWelcome));
}

TEST_F(AttachServerTest, InfoTellsTheNodeListWhatTheDoorIsDoing) {
  AttachNoteCaller("Jane Caller", 12, 48);
  AttachNoteActivity("listing");
  std::string path = Start();
  TestClient info(path);
  info.Hello(Mode::kInfo);
  ASSERT_TRUE(info.WaitFor(MessageType::kInfo));
  EXPECT_TRUE(info.WaitClosed());
  std::string text = info.Payload(MessageType::kInfo);
  EXPECT_EQ(attach::InfoValue(text, "pid"), std::to_string(getpid()));
  EXPECT_EQ(attach::InfoValue(text, "caller"), "Jane Caller");
  EXPECT_EQ(attach::InfoValue(text, "used"), "12");
  EXPECT_EQ(attach::InfoValue(text, "left"), "48");
  EXPECT_EQ(attach::InfoValue(text, "activity"), "listing");
  EXPECT_EQ(attach::InfoValue(text, "sysop"), "none");
  EXPECT_EQ(attach::InfoValue(text, "room"), "16");
  EXPECT_EQ(attach::InfoValue(text, "screen"), "") << "not told yet";

  AttachNoteCallerScreen(50, 132);
  TestClient again(path);
  again.Hello(Mode::kInfo);
  ASSERT_TRUE(again.WaitFor(MessageType::kInfo));
  EXPECT_EQ(attach::InfoValue(again.Payload(MessageType::kInfo), "screen"), "132x50");
}

// Sixteen clients at most: the next is told why, and the node list still
// learns the door is there and full. Connections that have not said hello
// are bounded too, and one beyond them is told before it says anything.
TEST_F(AttachServerTest, SeventeenthClientIsToldTheDoorHasItsSixteen) {
  std::string path = Start();
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(std::make_unique<TestClient>(path));
    clients.back()->Hello(i == 0 ? Mode::kKeys : Mode::kWatch);
    ASSERT_TRUE(clients.back()->WaitFor(MessageType::kWelcome)) << i;
  }
  const std::string kFull = "the door has its 16 clients already";
  for (Mode mode : {Mode::kWatch, Mode::kKeys}) {
    TestClient late(path);
    late.Hello(mode);
    ASSERT_TRUE(late.WaitFor(MessageType::kRefused));
    EXPECT_EQ(attach::DecodeVersioned(late.Payload(MessageType::kRefused))->second, kFull);
    EXPECT_TRUE(late.WaitClosed());
  }
  TestClient info(path);
  info.Hello(Mode::kInfo);
  ASSERT_TRUE(info.WaitFor(MessageType::kInfo));
  EXPECT_EQ(attach::InfoValue(info.Payload(MessageType::kInfo), "room"), "0");

  std::vector<std::unique_ptr<TestClient>> silent;
  for (int i = 0; i < 16; ++i) {
    // Taken one by one: a connect waits while the listen queue is full.
    silent.push_back(std::make_unique<TestClient>(path));
    ASSERT_TRUE(silent.back()->connected());
    ASSERT_TRUE(PumpDoorUntil([&] { return AttachClientCountForTest() == 16 + i + 1; }));
  }
  TestClient beyond(path);
  ASSERT_TRUE(beyond.WaitFor(MessageType::kRefused));
  EXPECT_EQ(attach::DecodeVersioned(beyond.Payload(MessageType::kRefused))->second, kFull);
  EXPECT_TRUE(beyond.WaitClosed());
  // One letting go makes room for another.
  clients.back()->Send(MessageType::kDetach, "");
  ASSERT_TRUE(PumpDoorUntil([] { return AttachClientCountForTest() == 31; }));
  silent.front()->Hello(Mode::kWatch);
  EXPECT_TRUE(silent.front()->WaitFor(MessageType::kWelcome));
}

TEST_F(AttachServerTest, HostileClientsAreClosedAndTheDoorGoesOn) {
  std::mt19937 random(15);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string hello;
  attach::AppendMessage(hello, MessageType::kHello, attach::EncodeHello(1, Mode::kKeys));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"random bytes", noise},
      {"a huge length", std::string("\x83\xff\xff", 3) + std::string(100, 'x')},
      {"keys before hello", std::string("\x02\x01\x00q", 4)},
      {"a hello of the wrong size", std::string("\x01\x03\x00GNV", 6)},
      {"a door's message from a client", hello + std::string("\x83\x00\x00", 3)},
      {"half an extended key", hello + std::string("\x02\x01\x00\x00", 4)},
      {"a second hello", hello + hello},
  };
  std::string path = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestClient hostile(path);
    hostile.SendRaw(c.bytes);
    EXPECT_TRUE(hostile.WaitClosed());
    EXPECT_EQ(Drained(), "");
  }
  // A half message, and a client killed in the middle of one: the door waits
  // for nothing and serves the next sysop.
  {
    TestClient half(path);
    half.SendRaw(hello + std::string("\x02\x10\x00"
                                     "abc",
                                     6));
    for (int i = 0; i < 5; ++i) PumpDoor();
  }
  pid_t child = fork();
  if (child == 0) {
    int fd = testing_support::ConnectUnix(path);
    std::string bytes = hello + std::string("\x04\x00\x10", 3) + std::string(2000, 'x');
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    (void)n;
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(PumpDoorUntil([] { return AttachClientCountForTest() == 0; }));
  TestClient sysop(path);
  sysop.Hello(Mode::kKeys);
  ASSERT_TRUE(sysop.WaitFor(MessageType::kScreen));
  sysop.Send(MessageType::kKeys, "k");
  ASSERT_TRUE(PumpDoorUntil([] { return console::KeyPressed(); }));
  EXPECT_EQ(Drained(), "k");
}

TEST_F(AttachServerTest, ConnectionThatNeverSaysHelloIsDroppedOnTimeWhileTheDoorSleeps) {
  host::ScopedTestClock clock;
  TestClient silent(Start());
  ASSERT_TRUE(PumpDoorUntil([] { return AttachClientCountForTest() == 1; }));
  std::int64_t before = clock->waitedNanos();
  // The door has nothing else to wake it for a minute.
  host::WaitForActivity(host::NowNanos() + 60'000'000'000);
  EXPECT_EQ(clock->waitedNanos() - before, 5'000'000'000);
  EXPECT_EQ(AttachClientCountForTest(), 0);
  silent.Take();
  EXPECT_TRUE(silent.closed);
  EXPECT_EQ(silent.bytes, 0u);
}

TEST_F(AttachServerTest, ClientThatNeverReadsIsBoundedThenBroughtUpToDate) {
  std::string path = Start();
  TestClient lazy(path);
  int small = 4096;
  setsockopt(lazy.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  lazy.Hello(Mode::kWatch);
  // Every wait finds a changed screen; the client reads nothing meanwhile.
  for (int i = 0; i < 3000; ++i) {
    console::GotoXY(1, 1 + i % 23);
    console::ConsoleWrite("frame " + std::to_string(i) + "     ");
    host::PumpAll();
    host::FlushAll();
  }
  // What the door holds for it stays bounded: the socket plus one backlog.
  int queued = 0;
  ioctl(lazy.fd(), FIONREAD, &queued);
  EXPECT_LT(queued, 1024 * 1024);
  ASSERT_TRUE(PumpDoorUntil([&] {
    lazy.Take();
    return std::memcmp(lazy.screen.cells.data(), console::VideoMemory(), console::kVideoBytes) == 0;
  }));
  EXPECT_FALSE(lazy.closed);
  EXPECT_NE(ScreenText(lazy.screen, 1 + 2999 % 23).find("frame 2999"), std::string::npos);
}

TEST_F(AttachServerTest, EndSendsTheLastScreenAndTheEndingLine) {
  std::string path = Start();
  TestClient watcher(path);
  watcher.Hello(Mode::kWatch);
  ASSERT_TRUE(watcher.WaitFor(MessageType::kScreen));
  console::ConsoleWrite("Goodbye");
  AttachNoteEndingLine("node 1: Jane Caller, the caller's R, 3 minutes");
  AttachServerStop();
  watcher.Take();
  EXPECT_EQ(ScreenText(watcher.screen, 1).substr(0, 7), "Goodbye");
  EXPECT_EQ(watcher.Payload(MessageType::kEnded), "node 1: Jane Caller, the caller's R, 3 minutes");
  EXPECT_TRUE(watcher.closed || (watcher.Take(), watcher.closed));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(AttachServerTest, NodeNamesStaleSocketsAndALiveNeighbour) {
  std::filesystem::create_directories(runDir_);
  chmod(runDir_.c_str(), 0700);
  // A socket file nobody listens on: left by a door that was killed.
  {
    int fd = testing_support::BindUnix(runDir_ + "/node4.sock", false);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_EQ(Start(4), runDir_ + "/node4.sock");
  TestClient first(AttachSocketPath());
  first.Hello(Mode::kInfo);
  ASSERT_TRUE(first.WaitFor(MessageType::kInfo));
  EXPECT_EQ(attach::InfoValue(first.Payload(MessageType::kInfo), "node"), "4");

  // A live door on node 5 already: this one keeps its pid name.
  std::string live = runDir_ + "/node5.sock";
  int neighbour = testing_support::BindUnix(live, true);
  ASSERT_GE(neighbour, 0);
  Restart();
  EXPECT_EQ(Start(5), runDir_ + "/pid" + std::to_string(getpid()) + ".sock");
  EXPECT_TRUE(std::filesystem::exists(live));
  close(neighbour);
}

TEST_F(AttachServerTest, RunDirectoryOfAnotherUserOrOpenToOthersIsRefused) {
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
  };
  std::vector<Case> cases = {{"writable by others", 0777, geteuid()}};
  if (geteuid() == 0) cases.push_back({"another user's", 0700, 65534});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics_.clear();
    std::filesystem::remove_all(runDir_);
    ASSERT_EQ(mkdir(runDir_.c_str(), 0700), 0);
    chmod(runDir_.c_str(), c.mode);
    if (c.owner != geteuid()) {
      ASSERT_EQ(chown(runDir_.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    }
    EXPECT_EQ(Start(), "");
    ASSERT_FALSE(diagnostics_.empty());
    EXPECT_NE(diagnostics_[0].find(runDir_), std::string::npos) << diagnostics_[0];
    EXPECT_TRUE(std::filesystem::is_empty(runDir_));
    Restart();
  }
}

// Runs in a child as uid/gid with groups, connects, and reports whether the
// door welcomed it (1), closed it without a byte (0) or could not connect (2).
int ConnectAs(const std::string& path, uid_t uid, gid_t gid, std::vector<gid_t> groups) {
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
      _exit(3);
    int fd = testing_support::ConnectUnix(path);
    if (fd < 0) _exit(2);
    std::string hello;
    attach::AppendMessage(hello, MessageType::kHello, attach::EncodeHello(1, Mode::kWatch));
    ssize_t n = send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    (void)n;
    char byte;
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    _exit(recv(fd, &byte, 1, 0) == 1 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) PumpDoor();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AttachServerTest, OnlyTheDoorsUserRootAndTheAttachGroupGetAByte) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be other users";
  testing_support::ScopedEnv group("GANVIX_ATTACH_GROUP", "4242");
  std::string path = Start();
  struct stat st {};
  ASSERT_EQ(lstat(runDir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0770u);
  EXPECT_EQ(st.st_gid, 4242u);
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, 4242u);
  // Let everyone reach the socket, so that only the peer check stands.
  chmod(dir_.path().c_str(), 0755);
  chmod(runDir_.c_str(), 0755);
  chmod(path.c_str(), 0777);
  struct Case {
    const char* name;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    int expected;
  };
  const Case cases[] = {
      {"another user", 65534, 65534, {}, 0},
      {"another user in another group", 65534, 65534, {4243}, 0},
      {"a member by primary group", 65534, 4242, {}, 1},
      {"a member by supplementary group", 65534, 65534, {4242}, 1},
      {"root", 0, 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics_.clear();
    EXPECT_EQ(ConnectAs(path, c.uid, c.gid, c.groups), c.expected);
    if (c.expected == 0) {
      ASSERT_FALSE(diagnostics_.empty());
      EXPECT_NE(diagnostics_[0].find("refused"), std::string::npos);
    }
  }
}

// A door whose user is not in the attach group: it cannot give its files the
// group and says what that needs, unless root gave the run directory the
// group and its set-group-ID bit beforehand, which the sockets then take.
TEST_F(AttachServerTest, AttachGroupTheDoorsUserIsNotInNeedsAPreparedRunDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be other users";
  chmod(dir_.path().c_str(), 0755);
  // Runs the door's side as user 65534 (in no group 4242): its socket path
  // and the first diagnostic come back through a pipe.
  auto startAsNobody = [&](std::string* diagnostic) {
    int out[2];
    if (pipe(out) != 0) return std::string();
    pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      gid_t none[] = {65534};
      if (setgroups(1, none) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      std::string first;
      host::SetDiagnosticSinkForTest([&](std::string_view line) {
        if (first.empty()) first = line;
      });
      setenv("GANVIX_ATTACH_GROUP", "4242", 1);
      AttachServerStart(0);
      std::string report = AttachSocketPath() + "\n" + first;
      ssize_t n = write(out[1], report.data(), report.size());
      (void)n;
      _exit(0);  // the socket stays for the test to look at
    }
    close(out[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) report.append(buffer, n);
    close(out[0]);
    waitpid(child, nullptr, 0);
    *diagnostic = report.substr(report.find('\n') + 1);
    return report.substr(0, report.find('\n'));
  };

  // Its own run directory, of its own group.
  ASSERT_EQ(mkdir(runDir_.c_str(), 0700), 0);
  ASSERT_EQ(chown(runDir_.c_str(), 65534, 65534), 0);
  std::string diagnostic;
  EXPECT_EQ(startAsNobody(&diagnostic), "");
  EXPECT_NE(diagnostic.find("cannot be given to the attach group"), std::string::npos)
      << diagnostic;
  EXPECT_NE(diagnostic.find("must be a member of the attach group, or root gives the run "
                            "directory that group and mode 2770"),
            std::string::npos)
      << diagnostic;

  std::filesystem::remove_all(runDir_);
  ASSERT_EQ(mkdir(runDir_.c_str(), 0700), 0);
  ASSERT_EQ(chown(runDir_.c_str(), 65534, 4242), 0);
  ASSERT_EQ(chmod(runDir_.c_str(), 02770), 0);
  std::string path = startAsNobody(&diagnostic);
  ASSERT_EQ(path, runDir_ + "/pid" + path.substr(path.rfind("pid") + 3)) << diagnostic;
  EXPECT_EQ(diagnostic, "");
  struct stat st {};
  ASSERT_EQ(lstat(runDir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, 4242u);
}

// An abandoned socket is removed only while nobody listens on it: a door's
// socket that took the name since it was found stays, and still listens
// (even with the old file's inode number, which the file system may reuse).
TEST_F(AttachServerTest, AbandonedSocketIsRemovedButNeverADoorsNewOne) {
  std::filesystem::create_directories(runDir_);
  std::string path = runDir_ + "/node7.sock";
  int stale = testing_support::BindUnix(path, false);
  ASSERT_GE(stale, 0);
  close(stale);
  EXPECT_EQ(attach::ProbeSocket(path), attach::SocketState::kAbandoned);

  // A door replaced it between the probe and the removal.
  ASSERT_EQ(unlink(path.c_str()), 0);
  int door = testing_support::BindUnix(path, true);
  ASSERT_GE(door, 0);
  std::string problem;
  EXPECT_FALSE(attach::RemoveAbandonedSocket(path, &problem));
  EXPECT_FALSE(problem.empty());
  EXPECT_EQ(attach::ProbeSocket(path), attach::SocketState::kListening);
  close(door);

  // Now abandoned itself: removed, and nothing else is left behind.
  EXPECT_EQ(attach::ProbeSocket(path), attach::SocketState::kAbandoned);
  EXPECT_TRUE(attach::RemoveAbandonedSocket(path, &problem));
  EXPECT_TRUE(std::filesystem::is_empty(runDir_));
  EXPECT_EQ(attach::ProbeSocket(path), attach::SocketState::kUnknown);
}

}  // namespace
}  // namespace attach

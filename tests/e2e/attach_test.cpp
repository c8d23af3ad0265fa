// The sysop at a headless node: the door runs with its caller on standard
// input and output (no terminal of its own), and `ganvix --attach` on a
// second terminal shows its screen and takes the sysop's keys; `--watch`
// shows it without them; `--nodes` lists the live doors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/shell_screens.h"
#include "e2e/viewer_board.h"
#include "support/unix_socket.h"

namespace e2e {
namespace {

// Runs doors and clients as separate processes and checks what passes between them through the
// door's Unix socket. The fixture writes a board, StartDoor waits for the caller's menu, SocketOf
// finds the door's socket in the shared run directory, and Attach starts a client on it. A test
// then acts on one side and waits for the effect on the other, since the processes run on their
// own time and only such waits put their steps in order. Some tests also speak to the socket
// directly, byte by byte, to play clients that ganvix itself would not be.
std::vector<std::string> Sockets(const std::string& dir) {
  std::vector<std::string> paths;
  std::error_code error;
  // With the error_code a directory that does not exist yet gives an empty range instead of an
  // exception, so a test can poll here before the door has made it.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".sock") paths.push_back(entry.path().string());
  }
  return paths;
}

class AttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the board is not
    // written either.
    if (BuiltProgram("ganvix").empty()) GTEST_SKIP() << "ganvix not built";
    board_.WriteUsers(ShellUsers());
    board_.WriteTribbsSys(38400, true);
    // Only the path is set here. The directory itself is left for the door to make, which the test
    // of its modes relies on.
    runDir_ = board_.path() + "/run";
  }

  std::vector<std::string> Env() const { return {"GANVIX_RUN_DIR=" + runDir_}; }

  // A headless door with its caller on stdio, at its menu, listening.
  std::unique_ptr<Session> StartDoor(std::vector<std::string> env = {}) {
    ProgramOptions options = board_.Remote();
    options.callerLine = false;
    options.callerOnStdio = true;
    options.env = Env();
    // Extra variables go in after GANVIX_RUN_DIR, so the door still shares the run directory with
    // the clients from StartClient.
    for (auto& e : env) options.env.push_back(e);
    auto door = std::make_unique<Session>(std::move(options));
    // EXPECT rather than ASSERT, because ASSERT returns no value and cannot stand in a function
    // that returns one. A door that draws no menu is therefore still handed back, with the failure
    // recorded.
    EXPECT_TRUE(door->WaitUntil([&] { return MenuDrawn(door->caller()); }))
        << door->caller().ScreenText();
    return door;
  }

  // The one socket in the run directory, once it is there.
  std::string SocketOf(Session& door) {
    // The door only lends its wait loop; the path is not tied to it. Exactly one socket must be
    // present, so a test with several doors asks before it starts the second or builds the name
    // from the pid. If the wait runs out the result is empty.
    std::string path;
    door.WaitUntil([&] {
      auto sockets = Sockets(runDir_);
      if (sockets.size() == 1) path = sockets[0];
      return !path.empty();
    });
    return path;
  }

  // Does not wait for anything, so it also serves the clients that are expected to print a line
  // and exit at once.
  std::unique_ptr<Session> StartClient(std::vector<std::string> args) {
    ProgramOptions options;
    options.path = BuiltProgram("ganvix");
    options.args = std::move(args);
    options.env = Env();
    options.workingDirectory = board_.path();
    return std::make_unique<Session>(std::move(options));
  }

  // The target may be a socket path or a name such as "pid" and the number. The wait is for the
  // sysop's menu, so the door has to be at its menu when this is called.
  std::unique_ptr<Session> Attach(const std::string& target, bool keys = true) {
    auto client = StartClient({keys ? "--attach" : "--watch", target});
    EXPECT_TRUE(client->WaitUntil([&] { return SysopMenuDrawn(client->sysop()); }))
        << client->sysop().ScreenText() << client->standardError();
    return client;
  }

  // The sessions are locals of the test bodies, so they are gone before the board they run on is
  // destroyed.
  ViewerBoard board_;
  std::string runDir_;
};

// Follows one sysop from attaching to letting go, checking at each step that the caller's side and
// the attached side agree, and then attaches a second sysop to the same door.
TEST_F(AttachTest, AttachedSysopSeesTheScreenAndHasTheDoorsKeys) {
  auto door = StartDoor();
  std::string socket = SocketOf(*door);
  ASSERT_FALSE(socket.empty());
  auto sysop = Attach(socket);
  Terminal& screen = sysop->sysop();
  EXPECT_TRUE(screen.altScreen());

  // What the caller does shows on the attached terminal.
  door->CallerTypeBytes("V");
  ASSERT_TRUE(sysop->WaitUntil([&] { return screen.Contains("Arthur Dent"); }))
      << screen.ScreenText();
  ASSERT_TRUE(door->WaitUntil([&] { return door->caller().Contains("Arthur Dent"); }));
  door->CallerTypeBytes("\r");
  ASSERT_TRUE(sysop->WaitUntil([&] { return SysopMenuDrawn(screen); }));

  // F7 there is the door's own F7: five more minutes on the status area.
  auto timeLeft = [&] { return screen.RowText(25).substr(65); };
  // Seeing 60 first fixes the starting value, so the 65 below can only be F7's five minutes on top
  // of it.
  ASSERT_TRUE(sysop->WaitUntil([&] { return timeLeft().find(" 60") != std::string::npos; }))
      << screen.RowText(25);
  sysop->Press(Key::kF7);
  ASSERT_TRUE(sysop->WaitUntil([&] { return timeLeft().find(" 65") != std::string::npos; }))
      << screen.RowText(25);
  // The caller's next prompt counts them too.
  std::size_t before = door->callerReceived().size();
  // The search starts at the length noted before the key, so a prompt that came earlier cannot
  // satisfy the wait.
  door->CallerTypeBytes("x");
  ASSERT_TRUE(door->WaitUntil(
      [&] { return door->callerReceived().find("65 left", before) != std::string::npos; }));
  // Home there flips the status area to the key help and back.
  sysop->Press(Key::kHome);
  // The wait is for "Time Left" to vanish and then to return, since row 25 holds it only while the
  // status area is not showing the key help.
  ASSERT_TRUE(
      sysop->WaitUntil([&] { return screen.RowText(25).find("Time Left") == std::string::npos; }));
  sysop->Press(Key::kHome);
  ASSERT_TRUE(
      sysop->WaitUntil([&] { return screen.RowText(25).find("Time Left") != std::string::npos; }));

  // A plain key is a local key: the sysop types for the caller.
  sysop->Type("T");
  // (The menu itself says "Today's Callers": wait for the command's own prompt,
  // or the Enter below may reach the menu before the sysop's T does.)
  ASSERT_TRUE(door->WaitUntil([&] { return door->caller().Contains("first caller of the day"); }))
      << door->caller().ScreenText();
  door->CallerTypeBytes("\r");
  ASSERT_TRUE(sysop->WaitUntil([&] { return SysopMenuDrawn(screen); }));

  // Ctrl-] lets go; the door goes on, and takes a new sysop.
  sysop->TypeBytes("\x1d");
  // Letting go is a normal end: exit code 0, the terminal out of raw mode and off the alternate
  // screen.
  EXPECT_EQ(sysop->WaitForExit(), 0);
  EXPECT_TRUE(sysop->SysopTerminalIsCooked());
  EXPECT_FALSE(sysop->sysop().altScreen());
  EXPECT_NE(sysop->standardError().find("Detached from " + socket + "; the door goes on."),
            std::string::npos)
      << sysop->standardError();
  std::size_t mark = door->callerReceived().size();
  door->CallerTypeBytes("V");
  // With no sysop attached, the caller must still get a whole new screen; the mark leaves out the
  // "Press any key" of the earlier ones.
  ASSERT_TRUE(door->WaitUntil(
      [&] { return door->callerReceived().find("Press any key", mark) != std::string::npos; }));
  // Brings the door back to its menu, which Attach waits to see.
  door->CallerTypeBytes("\r");
  auto again = Attach(socket);
  EXPECT_TRUE(door->running());
}

TEST_F(AttachTest, ChatRunsBetweenTheAttachedSysopAndTheCaller) {
  auto door = StartDoor();
  auto sysop = Attach(SocketOf(*door));
  Terminal& screen = sysop->sysop();
  sysop->Press(Key::kF10);
  ASSERT_TRUE(door->WaitUntil([&] { return door->caller().Contains("Chat"); }))
      << door->caller().ScreenText();
  // Both sides must show the chat before anything is typed, or the first letters could reach the
  // menu as commands.
  ASSERT_TRUE(sysop->WaitUntil([&] { return screen.Contains("Chat"); }));
  sysop->Type("hello");
  ASSERT_TRUE(door->WaitUntil([&] { return door->caller().Contains("hello"); }));
  door->CallerTypeBytes("howdy");
  ASSERT_TRUE(sysop->WaitUntil([&] { return screen.Contains("howdy"); })) << screen.ScreenText();
  sysop->Press(Key::kEscape);
  // The menu alone is not enough: "howdy" must be gone as well, which shows that the screen from
  // before the chat was put back over it.
  ASSERT_TRUE(sysop->WaitUntil([&] { return SysopMenuDrawn(screen) && !screen.Contains("howdy"); }))
      << screen.ScreenText();
  door->CallerTypeBytes("V");
  ASSERT_TRUE(sysop->WaitUntil([&] { return screen.Contains("Arthur Dent"); }));
}

TEST_F(AttachTest, AltDRunsTheShellOnTheAttachedTerminalAndBothSidesComeBack) {
  std::string script = board_.path() + "/shell.sh";
  // The three reads hold the script at known points: the first line is echoed, the second Enter
  // lets stty run, and the third keeps the shell open until its output has been checked.
  board_.WriteFile("shell.sh",
                   "#!/bin/sh\necho \"shell in $(pwd)\"\nread line\necho \"got $line\"\n"
                   "read line\necho \"size $(stty size)\"\nread line\n");
  // The script is started as a program in its own right through COMSPEC, so it needs the execute
  // bit.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto door = StartDoor({"COMSPEC=" + script});
  auto sysop = Attach(SocketOf(*door));
  Terminal& screen = sysop->sysop();
  // Kept to compare with both sides after the shell ends.
  std::vector<std::string> before = RepaintedRows(screen);

  sysop->PressAlt('d');
  ASSERT_TRUE(
      door->WaitUntil([&] { return door->caller().Contains("Your sysop has dropped to DOS"); }));
  ASSERT_TRUE(sysop->WaitForText("shell in " + board_.path())) << screen.ScreenText();
  // The shell runs on the terminal's normal screen, so the door's alternate screen must have been
  // left by now.
  EXPECT_FALSE(screen.altScreen());
  sysop->Type("abc\r");
  ASSERT_TRUE(sysop->WaitForText("got abc")) << screen.ScreenText();
  // The shell's terminal takes the attached terminal's size.
  sysop->ResizeSysop(30, 100);
  // The script waits in its second read until this Enter, so stty runs after the resize was made.
  // It prints rows and then columns, hence "30 100".
  sysop->Type("\r");
  ASSERT_TRUE(sysop->WaitForText("size 30 100")) << screen.ScreenText();
  sysop->Type("\r");
  // The alternate screen comes back before it is repainted, so both conditions are waited for
  // together.
  ASSERT_TRUE(sysop->WaitUntil([&] {
    return screen.altScreen() && RepaintedRows(screen) == before;
  })) << screen.ScreenText();
  // The caller's side is judged by a terminal built from the bytes received, whose rows must equal
  // those the sysop had before the shell.
  EXPECT_TRUE(door->WaitUntil(
      [&] { return RepaintedRows(*BbsTerminal(door->callerReceived())) == before; }));
  door->CallerTypeBytes("V");
  ASSERT_TRUE(sysop->WaitUntil([&] { return screen.Contains("Arthur Dent"); }));
}

TEST_F(AttachTest, AttachedTerminalGoneWhileTheShellRunsHangsUpTheShellOnly) {
  std::string script = board_.path() + "/shell.sh";
  // The loop has no end of its own, so the door can get back to its menu only if the shell is
  // ended from outside.
  board_.WriteFile("shell.sh", "#!/bin/sh\necho started\nwhile true; do sleep 0.05; done\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto door = StartDoor({"COMSPEC=" + script});
  auto sysop = Attach(SocketOf(*door));
  sysop->PressAlt('d');
  ASSERT_TRUE(sysop->WaitForText("started"));
  // SIGKILL leaves the client no chance to say goodbye or tidy up; the door can learn of it only
  // from the connection closing.
  sysop->Kill(SIGKILL);
  sysop->WaitForExit();
  // The door repaints and carries on with its caller.
  ASSERT_TRUE(door->WaitUntil([&] { return HasMenu(*BbsTerminal(door->callerReceived())); }));
  door->CallerTypeBytes("V");
  ASSERT_TRUE(door->WaitUntil([&] { return door->caller().Contains("Arthur Dent"); }));
  EXPECT_TRUE(door->running());
}

TEST_F(AttachTest, OneSysopHoldsTheKeysAndAnyNumberWatch) {
  auto door = StartDoor();
  std::string socket = SocketOf(*door);
  auto sysop = Attach(socket);
  auto second = StartClient({"--attach", socket});
  // The first sysop is still attached, so this one is refused with exit code 1 and the reason on
  // standard error, and draws no screen to wait for.
  EXPECT_EQ(second->WaitForExit(), 1);
  EXPECT_NE(second->standardError().find("already has a sysop at the keys"), std::string::npos)
      << second->standardError();

  auto watcher = Attach(socket, false);
  auto watcher2 = Attach(socket, false);
  door->CallerTypeBytes("V");
  // The caller's screen must reach the sysop and both watchers alike.
  for (Session* s : {sysop.get(), watcher.get(), watcher2.get()}) {
    ASSERT_TRUE(s->WaitUntil([&] { return s->sysop().Contains("Arthur Dent"); }));
  }
  // A watcher's keys go nowhere.
  door->CallerTypeBytes("\r");
  ASSERT_TRUE(watcher->WaitUntil([&] { return SysopMenuDrawn(watcher->sysop()); }));
  // Had the door taken these, V would have opened the user list and F7 would have raised the time
  // to 65. The sysop's N leading to its own prompt and the 60 at the end show that neither
  // arrived.
  watcher->Type("V");
  watcher->Press(Key::kF7);
  sysop->Type("N");
  ASSERT_TRUE(door->WaitUntil([&] { return door->caller().Contains("Search String For Name"); }));
  EXPECT_TRUE(
      watcher->WaitUntil([&] { return watcher->sysop().Contains("Search String For Name"); }));
  EXPECT_EQ(watcher->sysop().RowText(25), sysop->sysop().RowText(25));
  EXPECT_NE(sysop->sysop().RowText(25).find(" 60"), std::string::npos);
}

TEST_F(AttachTest, DoorWithItsOwnTerminalCanBeWatchedToo) {
  // Remote is used here without the stdio settings of StartDoor, so door.sysop() is the door's own
  // terminal and F7 is pressed there.
  ProgramOptions options = board_.Remote();
  options.env = Env();
  Session door(std::move(options));
  ASSERT_TRUE(door.WaitUntil([&] { return SysopMenuDrawn(door.sysop()); }));
  auto watcher = Attach(SocketOf(door), false);
  door.Press(Key::kF7);
  ASSERT_TRUE(watcher->WaitUntil(
      [&] { return watcher->sysop().RowText(25).find(" 65") != std::string::npos; }));
  // Both terminals must have reached 65 before the screens are compared; otherwise one could be
  // caught in the middle of an update.
  ASSERT_TRUE(
      door.WaitUntil([&] { return door.sysop().RowText(25).find(" 65") != std::string::npos; }));
  EXPECT_EQ(watcher->sysop().ScreenText(), door.sysop().ScreenText());
}

TEST_F(AttachTest, DoorEndingRestoresTheAttachedTerminalWithTheEndingLine) {
  struct Case {
    const char* name;
    // The function gets only the door. F9 has to be pressed on the attached client, so that case
    // has a null pointer and is handled in the loop.
    void (*end)(Session& door);
  };
  const Case cases[] = {
      {"caller's R", [](Session& door) { door.CallerTypeBytes("R"); }},
      {"hang-up", [](Session& door) { door.HangUpCaller(); }},
      {"sysop's F9", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case ends its door, so each round needs a new one.
    auto door = StartDoor();
    auto sysop = Attach(SocketOf(*door));
    auto watcher = Attach(SocketOf(*door), false);
    if (c.end != nullptr) {
      c.end(*door);
    } else {
      sysop->Press(Key::kF9);
    }
    EXPECT_EQ(door->WaitForExit(), 0);
    for (Session* s : {sysop.get(), watcher.get()}) {
      EXPECT_EQ(s->WaitForExit(), 0);
      // The sysop and the watcher are held to the same ending: a clean exit, a restored terminal,
      // and the closing line left on the normal screen where it can still be read.
      EXPECT_TRUE(s->SysopTerminalIsCooked());
      EXPECT_FALSE(s->sysop().altScreen());
      // The line the board's log gets.
      EXPECT_TRUE(s->sysop().Contains("session ended: caller \"Jane Caller\", node 1, "))
          << s->sysop().ScreenText();
    }
    // The door removes its socket on the way out. The next round depends on this too, since
    // SocketOf waits for exactly one.
    EXPECT_TRUE(Sockets(runDir_).empty());
  }
}

void SendAll(int fd, std::string_view bytes) {
  // MSG_NOSIGNAL matters because the door may already have closed the connection: a plain send
  // would then raise SIGPIPE and kill the test program. The result is not looked at, as being cut
  // off is an acceptable answer here.
  ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  (void)n;
}

// The length is given because the bytes contain zeros, and a plain literal would end at the first
// one, after two bytes. After the first byte, 07 00 is a length with its low byte first, and seven
// bytes follow it: 3 + 7 = 10.
const std::string kHelloWatch("\x01\x07\x00GNVX\x01\x00\x01", 10);

TEST_F(AttachTest, HostileClientsNeverHoldTheDoorOrTheCaller) {
  auto door = StartDoor();
  std::string socket = SocketOf(*door);
  // A fixed seed makes the noise the same on every run, so a failure can be repeated.
  std::mt19937 random(15);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::vector<int> fds;
  // Three openings: plain noise; a header that announces 0xffff, or 65535, bytes but is followed
  // by 4000; and a good hello followed by a header that announces 0x10, or 16, bytes and brings
  // two. The last literal is split before "ab" because a and b are hex digits and would otherwise
  // be read as part of \x00.
  for (const std::string& bytes : {noise, std::string("\x83\xff\xff", 3) + std::string(4000, 'x'),
                                   kHelloWatch + std::string("\x04\x10\x00"
                                                             "ab",
                                                             5)}) {
    int fd = testing_support::ConnectUnix(socket);
    ASSERT_GE(fd, 0);
    SendAll(fd, bytes);
    // Kept open until the end, so the door has these unfinished clients on its hands during all
    // the rounds below.
    fds.push_back(fd);
  }
  // Killed in the middle of a message.
  pid_t child = fork();
  // The child is a copy of the test program, so it ends by SIGKILL, which runs no destructors or
  // test cleanup in the copy. Its last message announces 0x40, or 64, bytes and holds three.
  if (child == 0) {
    int fd = testing_support::ConnectUnix(socket);
    SendAll(fd, std::string("\x01\x07\x00GNVX\x01\x00\x01\x02\x40\x00", 13) + "abc");
    kill(getpid(), SIGKILL);
  }
  // Once the child is reaped its connection is closed, so the door faces a broken message and not
  // just a slow one.
  waitpid(child, nullptr, 0);
  // A watcher that never reads a byte, with the smallest buffer it can have.
  int lazy = testing_support::ConnectUnix(socket, 1);
  ASSERT_GE(lazy, 0);
  // A proper hello makes this a real watcher, to be sent every screen, and nothing here ever calls
  // recv on it. Its output can only pile up on the door's side.
  SendAll(lazy, std::string("\x01\x07\x00GNVX\x01\x00\x01", 10));

  // The caller goes on through many screens while all of them hang about.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::size_t mark = door->callerReceived().size();
    // Even rounds ask for T and odd ones for V, so the screen changes from round to round and
    // there is always something new to send to the clients.
    door->CallerTypeBytes(round % 2 ? "V" : "T");
    ASSERT_TRUE(door->WaitUntil([&] {
      return door->callerReceived().find("Press any key", mark) != std::string::npos;
    })) << door->caller().ScreenText();
    door->CallerTypeBytes("\r");
    // The menu's prompt must be back before the next round, or the next letter could be taken as
    // the key that leaves this screen.
    ASSERT_TRUE(door->WaitUntil(
        [&] { return door->callerReceived().find("Command? ", mark) != std::string::npos; }));
  }
  // A sysop attaching now gets the door's screen as it is, and the keys.
  auto sysop = Attach(socket);
  // The time going up shows that none of the earlier clients was left holding the keys.
  sysop->Press(Key::kF7);
  ASSERT_TRUE(sysop->WaitUntil(
      [&] { return sysop->sysop().RowText(25).find(" 65") != std::string::npos; }));
  for (int fd : fds) close(fd);
  close(lazy);
}

TEST_F(AttachTest, AnotherUserIsClosedWithoutAByte) {
  auto door = StartDoor();
  std::string socket = SocketOf(*door);
  // Open every door on the way, so that only the door's own check stands.
  chmod(board_.path().c_str(), 0755);
  // The run directory and the socket are opened to everyone, so a refusal cannot come from the
  // file modes.
  chmod(runDir_.c_str(), 0755);
  chmod(socket.c_str(), 0777);
  ProgramOptions options;
  options.path = "/usr/bin/setpriv";
  // setpriv takes on user and group 65534, drops the other groups and then runs the rest of the
  // line, so the client is ganvix under another user.
  options.args = {"--reuid=65534",        "--regid=65534", "--clear-groups",
                  BuiltProgram("ganvix"), "--attach",      socket};
  options.env = Env();
  Session stranger(std::move(options));
  EXPECT_EQ(stranger.WaitForExit(), 1) << stranger.standardError();
  // These are the client's words for a connection that was made and then closed without a welcome.
  // A refusal by the file system would read differently.
  EXPECT_NE(stranger.standardError().find("did not answer"), std::string::npos)
      << stranger.standardError();
  // The door and its caller never noticed.
  door->CallerTypeBytes("V");
  ASSERT_TRUE(door->WaitUntil([&] { return door->caller().Contains("Arthur Dent"); }));
}

TEST_F(AttachTest, NodesListsTheLiveDoors) {
  // No door has run yet, so even the run directory is missing; that counts as an empty list with
  // exit code 0, not as an error.
  auto none = StartClient({"--nodes"});
  EXPECT_EQ(none->WaitForExit(), 0);
  EXPECT_TRUE(none->sysop().Contains("No doors are running.")) << none->sysop().ScreenText();

  std::vector<std::unique_ptr<Session>> doors;
  for (int i = 0; i < 3; ++i) {
    doors.push_back(StartDoor());
    // The list is checked with a single door first, before the others share the directory.
    if (i == 0) {
      auto one = StartClient({"--nodes"});
      EXPECT_EQ(one->WaitForExit(), 0);
      EXPECT_TRUE(one->sysop().Contains("Jane Caller")) << one->sysop().ScreenText();
      EXPECT_TRUE(one->sysop().Contains(std::to_string(doors[0]->pid())));
    }
  }
  // All three doors run the same node, so the node's number cannot tell them apart; the pid form
  // picks the second.
  auto sysop = Attach("pid" + std::to_string(doors[1]->pid()));
  auto list = StartClient({"--nodes"});
  EXPECT_EQ(list->WaitForExit(), 0);
  std::string text = list->sysop().ScreenText();
  int rows = 0;
  for (auto& d : doors) {
    std::string pid = std::to_string(d->pid());
    std::size_t at = text.find(pid);
    ASSERT_NE(at, std::string::npos) << text;
    // Cuts the rest of the line from the pid on, so what is checked belongs to this door and not
    // to a neighbour's row.
    std::string row = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(row.find("Jane Caller"), std::string::npos) << row;
    EXPECT_NE(row.find("menu"), std::string::npos) << row;
    // Only the second door has a sysop, so its row says "attached" and the other two say "none".
    EXPECT_NE(row.find(d.get() == doors[1].get() ? "attached" : "none"), std::string::npos) << row;
    ++rows;
  }
  EXPECT_EQ(rows, 3);
}

TEST_F(AttachTest, AttachToNothingExitsOneWithAReason) {
  auto client = StartClient({"--attach", "7"});
  EXPECT_EQ(client->WaitForExit(), 1);
  EXPECT_NE(client->standardError().find("cannot"), std::string::npos) << client->standardError();
  // The option is given with nothing after it, which has its own message.
  auto nameless = StartClient({"--watch"});
  EXPECT_EQ(nameless->WaitForExit(), 1);
  EXPECT_NE(nameless->standardError().find("names no node"), std::string::npos)
      << nameless->standardError();
  // A stale socket left by a killed door is no door either, and the next door
  // takes the name.
  auto door = StartDoor();
  std::string socket = SocketOf(*door);
  // A killed door cannot remove its socket, so the file stays behind with nobody listening on it.
  door->Kill(SIGKILL);
  door->WaitForExit();
  // Makes sure that the client below meets a dead socket file and not just a missing one.
  ASSERT_TRUE(std::filesystem::exists(socket));
  auto stale = StartClient({"--attach", socket});
  EXPECT_EQ(stale->WaitForExit(), 1);
  EXPECT_NE(stale->standardError().find("no door is listening"), std::string::npos)
      << stale->standardError();
}

// --attach=NODE and --watch=NODE are the same forms as with the node apart,
// never a configuration file's name.
TEST_F(AttachTest, TheNodeMayFollowAnEqualsSign) {
  auto client = StartClient({"--attach=7"});
  EXPECT_EQ(client->WaitForExit(), 1);
  EXPECT_NE(client->standardError().find("cannot"), std::string::npos) << client->standardError();
  // The argument turning up in the message would mean that it had been read as a file name.
  EXPECT_EQ(client->standardError().find("--attach=7"), std::string::npos)
      << client->standardError();
  auto door = StartDoor();
  std::string socket = SocketOf(*door);
  ASSERT_FALSE(socket.empty());
  // The part after the equals sign may be a whole path as well as a node number.
  auto watcher = StartClient({"--attach=" + socket});
  EXPECT_TRUE(watcher->WaitUntil([&] { return SysopMenuDrawn(watcher->sysop()); }))
      << watcher->sysop().ScreenText() << watcher->standardError();
}

// A watcher from the test: says hello and reads its welcome.
int WatchFromTest(const std::string& socket) {
  // Gives the open socket, which the caller must close, or -1 when the connection fails, ends
  // early or is answered with something other than a welcome.
  int fd = testing_support::ConnectUnix(socket);
  if (fd < 0) return -1;
  SendAll(fd, kHelloWatch);
  char header[3];
  // MSG_WAITALL waits for the whole three-byte header, which could otherwise arrive in pieces. The
  // welcome is known by its first byte, and what follows the header is left unread.
  if (recv(fd, header, sizeof header, MSG_WAITALL) != 3 || header[0] != '\x81') {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(AttachTest, SeventeenthClientIsToldAndTheFullDoorIsListedAsBusy) {
  auto door = StartDoor();
  std::string socket = SocketOf(*door);
  std::vector<int> watchers;
  // Each round waits for its welcome, so the door has counted all 16 before the late client comes.
  for (int i = 0; i < 16; ++i) {
    watchers.push_back(WatchFromTest(socket));
    ASSERT_GE(watchers.back(), 0) << i;
  }
  auto late = StartClient({"--watch", socket});
  EXPECT_EQ(late->WaitForExit(), 1);
  // The whole text is compared, so nothing else may appear on standard error.
  EXPECT_EQ(late->standardError(), "ganvix: the door has its 16 clients already\n");
  auto list = StartClient({"--nodes"});
  EXPECT_EQ(list->WaitForExit(), 0);
  std::string text = list->sysop().ScreenText();
  std::size_t at = text.find(std::to_string(door->pid()));
  ASSERT_NE(at, std::string::npos) << text;
  std::string row = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(row.find("Jane Caller"), std::string::npos) << row;
  // A full door must still be listed with its caller. "none" stands because watchers do not hold
  // the keys, and "busy" because the 16 places are taken.
  EXPECT_NE(row.find("none, busy"), std::string::npos) << row;
  // One letting go makes room.
  close(watchers.back());
  watchers.pop_back();
  // The door frees the place only when it notices the close, so the connection is tried until one
  // is welcomed. That one joins the list to be closed below. The list client has already ended and
  // only lends its wait loop.
  EXPECT_TRUE(list->WaitUntil([&] {
    int fd = WatchFromTest(socket);
    if (fd >= 0) watchers.push_back(fd);
    return fd >= 0;
  }));
  for (int fd : watchers) close(fd);
}

TEST_F(AttachTest, NodesRemovesTheSocketsNobodyListensOnAndSaysSo) {
  // Node 1's name is the live door's; the killed one listened under its pid.
  auto live = StartDoor();
  // Asked for while this is the only door, since SocketOf needs a single socket in the directory.
  std::string socket = SocketOf(*live);
  auto killed = StartDoor();
  std::string stale = runDir_ + "/pid" + std::to_string(killed->pid()) + ".sock";
  // The socket must exist before the kill, or there would be nothing stale to find.
  ASSERT_TRUE(killed->WaitUntil([&] { return std::filesystem::exists(stale); }));
  killed->Kill(SIGKILL);
  killed->WaitForExit();
  ASSERT_TRUE(std::filesystem::exists(stale));

  auto list = StartClient({"--nodes"});
  EXPECT_EQ(list->WaitForExit(), 0);
  std::string text = list->sysop().ScreenText();
  EXPECT_NE(text.find(std::to_string(live->pid())), std::string::npos) << text;
  // No row for it, only the line that says it is gone.
  EXPECT_EQ(text.substr(0, text.find("Removed")).find(std::to_string(killed->pid())),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Removed " + stale + ": no door listens there any more."), std::string::npos)
      << text;
  // Compares the whole list: the stale socket is gone and the live door's is untouched.
  EXPECT_EQ(Sockets(runDir_), std::vector<std::string>{socket});
  // Said once: the next list has nothing to remove.
  auto again = StartClient({"--nodes"});
  EXPECT_EQ(again->WaitForExit(), 0);
  EXPECT_FALSE(again->sysop().Contains("Removed")) << again->sysop().ScreenText();
  EXPECT_TRUE(live->running());
}

// The modes the door gives its run directory and socket, with and without the
// attach group, are the ones docs/attach.md states.
TEST_F(AttachTest, RunDirectoryAndSocketHaveTheDocumentedModes) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    mode_t directory, socket;
  };
  std::vector<Case> cases = {{"no group", {}, 0700, 0600}};
  // The group is a bare number that the test's user need not belong to, and only root may give
  // files to such a group, so the case is added for root alone.
  if (geteuid() == 0) cases.push_back({"attach group", {"GANVIX_ATTACH_GROUP=4242"}, 0770, 0660});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The door has to make the directory afresh in each case; one left from the case before would
    // keep its old mode and group.
    std::filesystem::remove_all(runDir_);
    auto door = StartDoor(c.env);
    std::string socket = SocketOf(*door);
    struct stat st {};
    ASSERT_EQ(stat(runDir_.c_str(), &st), 0);
    // The mask keeps the permission, set-id and sticky bits and drops the file type, so an
    // unexpected extra bit fails too.
    EXPECT_EQ(st.st_mode & 07777, c.directory);
    if (!c.env.empty()) {
      EXPECT_EQ(st.st_gid, 4242u);
    }
    ASSERT_EQ(lstat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.socket);
    if (!c.env.empty()) {
      EXPECT_EQ(st.st_gid, 4242u);
    }
    door->CallerTypeBytes("R");
    EXPECT_EQ(door->WaitForExit(), 0);
  }
}

// A run directory the sysop may not read is named with the reason, never
// taken for one where no door runs.
TEST_F(AttachTest, RunDirectoryTheSysopMayNotReadIsNamedWithTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  auto door = StartDoor();
  ASSERT_FALSE(SocketOf(*door).empty());
  // Lets user 65534 pass through the board's directory, so that the refusal comes from the run
  // directory below it, which stays closed to others.
  chmod(board_.path().c_str(), 0755);
  for (const char* form : {"--nodes", "--attach"}) {
    SCOPED_TRACE(form);
    ProgramOptions options;
    options.path = "/usr/bin/setpriv";
    options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", BuiltProgram("ganvix"),
                    form};
    // --attach needs a node to look for; --nodes takes none.
    if (std::string(form) == "--attach") options.args.push_back("1");
    options.env = Env();
    // The client starts in a directory that any user may enter.
    options.workingDirectory = "/";
    Session sysop(std::move(options));
    EXPECT_EQ(sysop.WaitForExit(), 1) << sysop.standardError();
    std::string reason =
        std::string(form) == "--nodes" ? "cannot be read: Permission denied" : "Permission denied";
    EXPECT_NE(sysop.standardError().find("ganvix: the run directory " + runDir_), std::string::npos)
        << sysop.standardError();
    EXPECT_NE(sysop.standardError().find(reason), std::string::npos) << sysop.standardError();
    // An unreadable directory must not look like an empty one.
    EXPECT_FALSE(sysop.sysop().Contains("No doors are running.")) << sysop.sysop().ScreenText();
  }
}

// Root's node list and attach look in every user's run directory: here one
// door runs as root in its $XDG_RUNTIME_DIR, another as user 65534 in
// ganvix-65534 of the temporary directory.
TEST_F(AttachTest, RootLooksInEveryUsersRunDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  std::string runtime = board_.path() + "/xdg/0";
  std::string temporary = board_.path() + "/tmp";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(temporary);
  // The sticky, world-writable mode of a usual temporary directory, so user 65534 can make its own
  // directory there.
  chmod(temporary.c_str(), 01777);
  for (const std::string& path : {board_.path(), board_.path() + "/drop", board_.path() + "/board",
                                  board_.path() + "/board/MWORK"}) {
    // The second door runs as user 65534 and must be able to enter and read the board's
    // directories, which root made.
    chmod(path.c_str(), 0755);
  }
  // No GANVIX_RUN_DIR: each finds its own.
  std::vector<std::string> env = {"GANVIX_RUN_DIR=", "XDG_RUNTIME_DIR=" + runtime,
                                  "TMPDIR=" + temporary};
  auto rootsDoor = [&] {
    ProgramOptions options = board_.Remote();
    options.callerLine = false;
    options.callerOnStdio = true;
    // Node 3 here and node 2 for the other door, so that a node number alone says which door is
    // meant.
    options.args = {"--node", "3", "GANVIX.CFG"};
    options.env = env;
    return std::make_unique<Session>(std::move(options));
  }();
  auto usersDoor = [&] {
    ProgramOptions options = board_.Remote();
    options.callerLine = false;
    options.callerOnStdio = true;
    options.env = {"GANVIX_RUN_DIR=", "XDG_RUNTIME_DIR=", "TMPDIR=" + temporary};
    std::vector<std::string> door = {"--node", "2", "GANVIX.CFG"};
    // options.path still names ganvix here and becomes setpriv's argument; it must be read before
    // it is replaced by setpriv's own path below.
    options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", options.path};
    options.args.insert(options.args.end(), door.begin(), door.end());
    options.path = "/usr/bin/setpriv";
    return std::make_unique<Session>(std::move(options));
  }();
  std::string rootsDir = runtime + "/ganvix";
  std::string usersDir = temporary + "/ganvix-65534";
  for (auto* door : {rootsDoor.get(), usersDoor.get()}) {
    ASSERT_TRUE(door->WaitUntil([&] { return MenuDrawn(door->caller()); }))
        << door->caller().ScreenText() << door->standardError();
  }
  ASSERT_TRUE(rootsDoor->WaitUntil([&] { return Sockets(rootsDir).size() == 1; }));
  // The menu is drawn for the caller whether or not anyone can attach, so the sockets are waited
  // for separately before the list is asked for.
  ASSERT_TRUE(usersDoor->WaitUntil([&] { return Sockets(usersDir).size() == 1; }))
      << usersDoor->standardError();

  ProgramOptions options;
  options.path = BuiltProgram("ganvix");
  options.args = {"--nodes"};
  options.env = env;
  Session list(options);
  EXPECT_EQ(list.WaitForExit(), 0) << list.standardError();
  std::string text = list.sysop().ScreenText();
  std::size_t rootsHeading = text.find(rootsDir + ":");
  std::size_t usersHeading = text.find(usersDir + ":");
  ASSERT_NE(rootsHeading, std::string::npos) << text;
  ASSERT_NE(usersHeading, std::string::npos) << text;
  std::size_t rootsRow = text.find(std::to_string(rootsDoor->pid()));
  std::size_t usersRow = text.find(std::to_string(usersDoor->pid()));
  // The order heading, row, heading, row places each door under its own directory.
  EXPECT_TRUE(rootsHeading < rootsRow && rootsRow < usersHeading && usersHeading < usersRow)
      << text;

  // The user's door by its node alone; a node in no directory is no door.
  options.args = {"--watch", "1"};
  Session none(options);
  EXPECT_EQ(none.WaitForExit(), 1);
  EXPECT_NE(none.standardError().find("cannot reach the door"), std::string::npos)
      << none.standardError();
  options.args = {"--watch", "2"};
  Session watcher(options);
  ASSERT_TRUE(watcher.WaitUntil([&] { return SysopMenuDrawn(watcher.sysop()); }))
      << watcher.sysop().ScreenText() << watcher.standardError();
  usersDoor->CallerTypeBytes("V");
  // Root is another user to this door, and its watcher still gets the caller's new screen.
  EXPECT_TRUE(watcher.WaitUntil([&] { return watcher.sysop().Contains("Arthur Dent"); }));
}

}  // namespace
}  // namespace e2e

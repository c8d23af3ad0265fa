// A caller is never the sysop. Boards that start the door with the caller on
// its standard streams write "local" in their drop files (ENiGMA's DOOR32.SYS
// 0 and 0, Synchronet's 0 and -1, COM0: in DOOR.SYS, COM0 in DORINFO); the
// door still treats whoever is on those streams as a remote caller: the ANSI
// question, the remote screens, no view, no sysop key. Only the sysop's own
// --local (or /L) gives the local session. The RBBS file of nodes 10 and 11
// is found under the names ENiGMA gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

struct LocalDropFile {
  const char* name;
  const char* type;  // configuration line 1
  const char* file;
  std::string bytes;
};

std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) out += std::string(line) + "\r\n";
  return out;
}

std::string Door32Sys(std::string_view commType, std::string_view handle) {
  return CrLf({commType, handle, "57600", "ENiGMA 0.6.0", "7", "Jane Caller", "jane", "20", "60",
               "1", "1"});
}

const LocalDropFile kLocalDropFiles[] = {
    {"Door32ZeroZero", "DOOR32", "door32.sys", Door32Sys("0", "0")},
    {"Door32ZeroMinusOne", "DOOR32", "door32.sys", Door32Sys("0", "-1")},
    {"DoorSysCom0", "GAP", "DOOR.SYS",
     CrLf({"COM0:", "57600", "8",           "1",    "57600",    "Y",        "Y",
           "Y",     "Y",     "Jane Caller", "Town", "555-1212", "555-1213", "NOPE",
           "20",    "3",     "01/02/27",    "3600", "60",       "GR"})},
    {"DorinfoCom0", "RBBS", "DORINFO1.DEF",
     CrLf({"Harbor Test", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0", "Jane", "Caller", "Town",
           "1", "20", "60", "-1"})},
};

void PrintTo(const LocalDropFile& c, std::ostream* os) { *os << c.name; }

// The board's own form: the caller's pty on the door's standard streams, no
// variable naming a line.
ProgramOptions BoardStarts(const FaultBoard& board, const LocalDropFile& drop) {
  board.WriteFile("GANVIX.CFG",
                  std::string(drop.type) + "\r\ndrop\r\nToday Board\r\nunused\r\n0\r\nboard\r\n");
  std::filesystem::remove(board.path() + "/drop/TRIBBS.SYS");
  board.WriteFile(std::string("drop/") + drop.file, drop.bytes);
  ProgramOptions options = board.Remote();
  options.callerLine = false;
  options.callerOnStdio = true;
  options.callerLineVariable = "";
  return options;
}

class LocalDropFileTest : public ::testing::TestWithParam<LocalDropFile> {};

TEST_P(LocalDropFileTest, TheCallerGetsTheRemoteDoorAndNoSysopKey) {
  FaultBoard board;
  Session s(BoardStarts(board, GetParam()));
  ASSERT_TRUE(s.WaitForCallerText("Command?")) << s.caller().ScreenText();
  // Remote bytes: the door asked the caller's terminal, as for any remote
  // caller, and drew no status area there.
  EXPECT_NE(s.callerReceived().find("\x1b[6n"), std::string::npos);
  // The sysop's keys as a caller's terminal sends them.
  struct SysopKey {
    const char* name;
    std::string bytes;
  };
  const SysopKey keys[] = {
      {"Alt+D",
       "\x1b"
       "d"},
      {"F7", "\x1b[18~"},
      {"F9", "\x1b[20~"},
      {"F10", "\x1b[21~"},
  };
  for (const SysopKey& key : keys) {
    SCOPED_TRACE(key.name);
    s.CallerTypeBytes(key.bytes);
    s.Pump(300ms);
    EXPECT_TRUE(s.running()) << "the caller's " << key.name << " ended the door";
    EXPECT_FALSE(board.ShellRan()) << "the caller reached the sysop's shell";
  }
  const std::string& seen = s.callerReceived();
  for (std::string_view sysopText : {"dropped to DOS", "Type EXIT", "Chat Mode", "[F9] Quit Door",
                                     "Time Left", "(LOCAL)", "Security Level:"}) {
    EXPECT_EQ(seen.find(sysopText), std::string::npos) << sysopText;
  }
  // The door still answers the caller's own keys.
  s.CallerTypeBytes("R");
  EXPECT_TRUE(s.WaitForCallerText("Now returning you to Today Board"));
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_FALSE(board.ShellRan());
}

INSTANTIATE_TEST_SUITE_P(Boards, LocalDropFileTest, ::testing::ValuesIn(kLocalDropFiles),
                         [](const ::testing::TestParamInfo<LocalDropFile>& param) {
                           return std::string(param.param.name);
                         });

// An empty DOOR32.SYS names a local session with no time left: the caller
// on the standard streams is told so as a remote caller, without the view.
TEST(EmptyDropFileTest, TheCallerIsTheCallerAllTheSame) {
  FaultBoard board;
  Session s(BoardStarts(board, {"EmptyDoor32", "DOOR32", "door32.sys", ""}));
  EXPECT_EQ(s.WaitForExit(), 0);
  const std::string& seen = s.callerReceived();
  // The remote start: the RIPscrip question, then the time-limit ending.
  EXPECT_EQ(seen.rfind("\x1b[!", 0), 0u) << testing::PrintToString(seen);
  EXPECT_NE(seen.find("\r\nSorry, your time has expired!\r\n"), std::string::npos)
      << testing::PrintToString(seen);
  for (std::string_view sysopText : {"Time Left", "(LOCAL)", "[F9] Quit Door"}) {
    EXPECT_EQ(seen.find(sysopText), std::string::npos) << sysopText;
  }
}

// At the sysop's own terminal, --local makes the drop file's local session as
// it always was: the view with its status area, the sysop's keys.
TEST(LocalOptionTest, TheSysopsTerminalGetsTheLocalSession) {
  FaultBoard board;
  ProgramOptions options = BoardStarts(board, kLocalDropFiles[0]);
  options.callerOnStdio = false;
  options.args.push_back("--local");
  Session s(options);
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.sysop().Contains("(LOCAL)") && s.sysop().Contains("Jane Caller") &&
           s.sysop().Contains("Command?");
  })) << s.sysop().ScreenText();
  s.Press(Key::kF9);
  EXPECT_EQ(s.WaitForExit(), 0);
}

// /L is the local logon, as before: the sysop types a name, no drop file is
// read (the local DOOR32.SYS beside it changes nothing).
TEST(LocalOptionTest, LocalLogonAsksTheSysopsName) {
  FaultBoard board;
  ProgramOptions options = BoardStarts(board, kLocalDropFiles[0]);
  options.callerOnStdio = false;
  options.args.push_back("/L");
  Session s(options);
  ASSERT_TRUE(s.WaitForText("Please enter your name: ")) << s.sysop().ScreenText();
  s.Type("Jo Sysop\r");
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.sysop().Contains("(LOCAL)") && s.sysop().Contains("Jo Sysop") &&
           s.sysop().Contains("Command?");
  })) << s.sysop().ScreenText();
  s.Press(Key::kF9);
  EXPECT_EQ(s.WaitForExit(), 0);
}

// Node 10's file as DORINFO0.DEF and node 11's as DORINFOa.DEF, the names
// ENiGMA writes; a stale node 1 file beside them is not read.
TEST(HighNodeDorinfoTest, NodesTenAndElevenFindEnigmasNames) {
  struct Case {
    int node;
    const char* file;
  };
  const Case cases[] = {{10, "DORINFO0.DEF"}, {11, "DORINFOa.DEF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FaultBoard board;
    board.WriteFile("GANVIX.CFG", "RBBS\r\ndrop\r\n\r\nunused\r\n0\r\nboard\r\n");
    auto dorinfo = [](const char* first, const char* last) {
      return CrLf({"Harbor Test", "Sam", "Sysop", "COM1", "57600", "0", first, last, "Town", "1",
                   "10", "45", "-1"});
    };
    board.WriteFile(std::string("drop/") + c.file, dorinfo("NODE", std::to_string(c.node).c_str()));
    board.WriteFile("drop/DORINFO1.DEF", dorinfo("STALE", "FILE"));
    ProgramOptions options = board.Remote();
    options.args = {"GANVIX.CFG", "--node", std::to_string(c.node)};
    Session s(options);
    ASSERT_TRUE(s.WaitForText("NODE " + std::to_string(c.node))) << s.sysop().ScreenText();
    EXPECT_FALSE(s.sysop().Contains("STALE"));
    ASSERT_TRUE(s.WaitForCallerText("Command?"));
    s.CallerTypeBytes("R");
    EXPECT_TRUE(s.WaitForCallerText("Now returning you to Harbor Test"));
    EXPECT_EQ(s.WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace e2e

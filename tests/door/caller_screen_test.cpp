#include "door/caller_screen.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "host/clock.h"
#include "host/host_wait.h"
#include "pc/machine.h"
#include "support/fresh_machine.h"
#include "support/temp_dir.h"

namespace door {
namespace {

// The rule alone: the statements in their order of rank (the drop file's,
// the command line's, telnet's, the stdio terminal's, DOOR.SYS's), each side
// from the first that states it, then into range.
TEST(CallerScreenTest, EachSideComesFromTheFirstSourceThatStatesItThenIntoRange) {
  struct Case {
    const char* name;
    std::vector<ScreenSize> byRank;
    ScreenSize expected;
  };
  const ScreenSize none{};
  const Case cases[] = {
      {"nothing stated: 80 by 25", {none, none, none, none, none}, {25, 80}},
      {"no sources at all", {}, {25, 80}},
      {"the drop file wins over everything",
       {{50, 132}, {24, 80}, {43, 100}, {60, 200}, {23, 0}},
       {50, 132}},
      {"the command line over telnet", {none, {24, 80}, {43, 100}, none, none}, {24, 80}},
      {"telnet over the terminal", {none, none, {43, 100}, {60, 200}, {30, 0}}, {43, 100}},
      {"the terminal over DOOR.SYS", {none, none, none, {37, 132}, {23, 0}}, {37, 132}},
      {"DOOR.SYS's length alone, 80 columns", {none, none, none, none, {23, 0}}, {23, 80}},
      {"--rows alone: columns from telnet", {none, {50, 0}, {24, 132}, none, none}, {50, 132}},
      {"telnet's unknown height: DOOR.SYS's", {none, none, {0, 100}, none, {30, 0}}, {30, 100}},
      {"negative states nothing", {{-5, -1}, {24, 90}, none, none, none}, {24, 90}},
      {"too few rows: 20", {none, {10, 80}, none, none, none}, {20, 80}},
      {"1 by 1: the smallest screen", {none, {1, 1}, none, none, none}, {20, 80}},
      {"too many rows: 200", {none, {9999, 80}, none, none, none}, {200, 80}},
      {"too narrow: 80", {none, none, {24, 40}, none, none}, {24, 80}},
      {"too wide: 255", {none, none, {24, 1000}, none, none}, {24, 255}},
      {"the edges stay", {{20, 255}, none, none, none, none}, {20, 255}},
      {"the other edges stay", {{200, 80}, none, none, none, none}, {200, 80}},
      {"a source out of range still ranks first",
       {{10, 40}, {50, 132}, none, none, none},
       {20, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseScreenSize(c.byRank), c.expected);
  }
}

// The session's own statements, read where they are kept; a caller at the
// local console has its 80 by 25 whatever they say.
TEST(CallerScreenTest, TheSessionsStatementsCountForARemoteCallerOnly) {
  DoorSession& s = Current().session;
  s.baudRate = 38400;
  s.comPort = 1;
  EXPECT_EQ(CallerScreenSize(), (ScreenSize{25, 80})) << "no line open, nothing stated";
  s.doorSysScreenRows = 23;
  EXPECT_EQ(CallerScreenSize(), (ScreenSize{23, 80}));
  s.commandLineScreenRows = 50;
  s.commandLineScreenCols = 132;
  EXPECT_EQ(CallerScreenSize(), (ScreenSize{50, 132}));
  s.dropScreenRows = 37;
  s.dropScreenCols = 0;
  EXPECT_EQ(CallerScreenSize(), (ScreenSize{37, 132}));
  s.baudRate = 0;
  EXPECT_EQ(CallerScreenSize(), (ScreenSize{25, 80})) << "the local console";
}

// The telnet peer's window size reaches the rule from the caller's line, also
// when the peer sends a new one; the command line still ranks above it.
TEST(CallerScreenTest, ATelnetPeersWindowSizeCountsAsItChanges) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  testing_support::ScopedEnv line("GANVIX_COM1", ("telnet:fd:" + std::to_string(fds[0])).c_str());
  DoorSession& s = Current().session;
  s.baudRate = 115200;
  s.comPort = 1;
  pc::In(0x3F8 + 5);  // the driver's first access opens the line
  auto sendAndWait = [&](const std::string& bytes, ScreenSize expected) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::int64_t end = host::NowNanos() + 20'000'000'000;
    while (CallerScreenSize() != expected && host::NowNanos() < end) {
      host::WaitForActivity(host::NowNanos() + 5'000'000);
      pc::MachinePump();
    }
    EXPECT_EQ(CallerScreenSize(), expected);
  };
  // WILL NAWS, then 132 by 43; then a resize to 80 by 24.
  sendAndWait(std::string("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x84\x00\x2B\xFF\xF0", 12), {43, 132});
  sendAndWait(std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9), {24, 80});
  s.commandLineScreenRows = 30;
  EXPECT_EQ(CallerScreenSize(), (ScreenSize{30, 80}));
  EXPECT_EQ(CallerScreenStatements().telnet, (ScreenSize{24, 80}));
  testing_support::FreshMachine();  // the line closes before its descriptor does
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace door

/*
 * Checks how ChooseCallerLine turns LineFacts into the text that names the caller's line, and how
 * PlaceCaller turns PlaceFacts into a kind of place, a COM port and a baud rate. Both tests walk a
 * table of named cases, pass the facts in and compare the result. What kind of thing an inherited
 * handle is forms part of the facts, so a row needs no real socket or terminal.
 */
#include "door/line_choice.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace door {
namespace {

using host::InheritedKind;

// The rows run in order of precedence. A setting beats the handle, and the handle counts when the
// comm type is 1 or 2 and it is a socket, a terminal or a pipe; what is left falls back to the
// standard streams.
TEST(LineChoiceTest, SettingThenHandedOverHandleThenStandardStreams) {
  struct Case {
    const char* name;
    LineFacts facts;
    const char* line;
  };
  // The facts are the setting, the comm type, the handle and its kind. Telnet needs comm type 2
  // and a socket together: type 2 with a socket on handle 5 gives telnet:fd:5, while type 1 with a
  // socket on handle 4 gives plain fd:4. Handles 0 and 1 are standard streams already, so they
  // come out as stdio and not as fd:0 or fd:1.
  const Case cases[] = {
      {"a setting wins over everything",
       {"/dev/ttyS1", 2, 5, InheritedKind::kSocket},
       "/dev/ttyS1"},
      {"telnet socket handle", {"", 2, 5, InheritedKind::kSocket}, "telnet:fd:5"},
      {"serial handle that is a terminal", {"", 1, 4, InheritedKind::kTerminal}, "fd:4"},
      {"serial handle that is a socket: no telnet", {"", 1, 4, InheritedKind::kSocket}, "fd:4"},
      {"telnet handle that is a pty: the board did the telnet side",
       {"", 2, 6, InheritedKind::kTerminal},
       "fd:6"},
      {"telnet handle that is a pipe", {"", 2, 6, InheritedKind::kPipe}, "fd:6"},
      {"handle -1: standard streams", {"", 2, -1, InheritedKind::kNotOpen}, "stdio"},
      {"handle not open", {"", 2, 9, InheritedKind::kNotOpen}, "stdio"},
      {"handle a regular file", {"", 2, 9, InheritedKind::kOther}, "stdio"},
      {"handle 0 that is a telnet socket", {"", 2, 0, InheritedKind::kSocket}, "telnet:stdio"},
      {"handle 1 that is a terminal", {"", 1, 1, InheritedKind::kTerminal}, "stdio"},
      {"DOOR.SYS remote caller: standard streams", {"", -1, -1, InheritedKind::kNotOpen}, "stdio"},
      {"a handle means nothing without DOOR32.SYS", {"", -1, 5, InheritedKind::kSocket}, "stdio"},
      {"comm type 0 never hands over its handle", {"", 0, 5, InheritedKind::kSocket}, "stdio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseCallerLine(c.facts), c.line);
  }
}

// A caller is never the sysop: whatever names a local session puts the caller
// on the standard streams, unless the sysop said --local.
TEST(PlaceCallerTest, ALocalSessionOnlyWhenTheSysopAsks) {
  using K = CallerPlace::Kind;
  // One flag a port, COM1 first; true means that port has a setting of its own.
  constexpr std::array<bool, 4> kNone{};
  constexpr std::array<bool, 4> kCom1{true, false, false, false};
  constexpr std::array<bool, 4> kAll{true, true, true, true};
  struct Case {
    const char* name;
    PlaceFacts facts;
    CallerPlace place;
  };
  // The facts are the port, the rate, --local, the flags above and, in one row, --headless. On the
  // standard streams the caller gets the lowest port without a setting: 1 with kNone, 2 with
  // kCom1, and kNoFreePort with port 0 when all four are taken. There a rate of 0 or below becomes
  // 115200, while 57600 is kept.
  const Case cases[] = {
      {"remote caller on its port", {2, 14400, false, kNone}, {K::kOnItsPort, 2, 14400}},
      {"remote caller with a setting of its own", {1, 2400, false, kAll}, {K::kOnItsPort, 1, 2400}},
      {"a negative rate is no local one", {1, -1, false, kNone}, {K::kOnItsPort, 1, -1}},
      {"port 0: standard streams at 115200",
       {0, 0, false, kNone},
       {K::kOnStandardStreams, 1, 115200}},
      {"port 0 with a rate keeps it", {0, 57600, false, kNone}, {K::kOnStandardStreams, 1, 57600}},
      {"rate 0 on COM2", {2, 0, false, kNone}, {K::kOnStandardStreams, 1, 115200}},
      {"a port past COM4", {7, 9600, false, kNone}, {K::kOnStandardStreams, 1, 9600}},
      {"a port below COM1", {-16, 9600, false, kNone}, {K::kOnStandardStreams, 1, 9600}},
      {"a negative rate without a port", {0, -5, false, kNone}, {K::kOnStandardStreams, 1, 115200}},
      {"COM1 has a setting: the next port",
       {0, 0, false, kCom1},
       {K::kOnStandardStreams, 2, 115200}},
      {"every port has a setting", {0, 0, false, kAll}, {K::kNoFreePort, 0, 115200}},
      {"--headless: nobody on the standard streams, COM1's line",
       {0, 0, false, kCom1, true},
       {K::kOnItsPort, 1, 115200}},
      {"--local with a local file", {0, 0, true, kNone}, {K::kLocal, 0, 0}},
      {"--local with a remote file", {1, 2400, true, kAll}, {K::kLocal, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerPlace place = PlaceCaller(c.facts);
    EXPECT_EQ(place.kind, c.place.kind);
    EXPECT_EQ(place.comPort, c.place.comPort);
    EXPECT_EQ(place.baudRate, c.place.baudRate);
  }
}

}  // namespace
}  // namespace door

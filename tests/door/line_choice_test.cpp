/*
 * Feeds a table of caller facts to ChooseCallerLine and compares the text it returns. The rows fix
 * a precedence: a setting comes first, then for a remote caller a usable handed-over handle, then
 * the standard streams. A local caller without a setting gets an empty line.
 */
#include "door/line_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace door {
namespace {

using platform::InheritedKind;

TEST(LineChoiceTest, SettingThenHandedOverHandleThenStandardStreams) {
  struct Case {
    const char* name;
    LineFacts facts;
    const char* line;
  };
  // The facts stand in order as setting, remote caller or not, line type (1 serial, 2 telnet, -1
  // without DOOR32.SYS), handle, and what the handle is. Only type 2 with a socket gets the
  // telnet: prefix, and handles 0 and 1 are written as stdio, so type 2 with handle 0 and a socket
  // gives telnet:stdio.
  const Case cases[] = {
      {"a setting wins over everything",
       {"/dev/ttyS1", true, 2, 5, InheritedKind::kSocket},
       "/dev/ttyS1"},
      {"a setting counts for a local caller too",
       {"stdio", false, -1, -1, InheritedKind::kNotOpen},
       "stdio"},
      {"telnet socket handle", {"", true, 2, 5, InheritedKind::kSocket}, "telnet:fd:5"},
      {"serial handle that is a terminal", {"", true, 1, 4, InheritedKind::kTerminal}, "fd:4"},
      {"serial handle that is a socket: no telnet",
       {"", true, 1, 4, InheritedKind::kSocket},
       "fd:4"},
      {"telnet handle that is a pty: the board did the telnet side",
       {"", true, 2, 6, InheritedKind::kTerminal},
       "fd:6"},
      {"telnet handle that is a pipe", {"", true, 2, 6, InheritedKind::kPipe}, "fd:6"},
      {"handle -1: standard streams", {"", true, 2, -1, InheritedKind::kNotOpen}, "stdio"},
      {"handle not open", {"", true, 2, 9, InheritedKind::kNotOpen}, "stdio"},
      {"handle a regular file", {"", true, 2, 9, InheritedKind::kOther}, "stdio"},
      {"handle 0 that is a telnet socket",
       {"", true, 2, 0, InheritedKind::kSocket},
       "telnet:stdio"},
      {"handle 1 that is a terminal", {"", true, 1, 1, InheritedKind::kTerminal}, "stdio"},
      {"DOOR.SYS remote caller: standard streams",
       {"", true, -1, -1, InheritedKind::kNotOpen},
       "stdio"},
      {"a handle means nothing without DOOR32.SYS",
       {"", true, -1, 5, InheritedKind::kSocket},
       "stdio"},
      {"local caller: no line", {"", false, -1, -1, InheritedKind::kNotOpen}, ""},
      {"local DOOR32.SYS with a handle: no line", {"", false, 0, 5, InheritedKind::kSocket}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseCallerLine(c.facts), c.line);
  }
}

}  // namespace
}  // namespace door

// Which line the caller is on, decided once the drop file is read: the
// sysop's GANVIX_COMn setting wins; else a DOOR32.SYS handle the board left
// open for the door; else, for a remote caller, the door's own standard input
// and output. No state: DoorStartup hands the answer to the platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_line.h"

namespace door {

struct LineFacts {
  std::string_view setting;          // GANVIX_COMn of the caller's port, "" when not set
  bool remote = false;               // a remote caller on a port 1 to 4
  std::int16_t door32CommType = -1;  // -1: no DOOR32.SYS; 0 local, 1 serial, 2 telnet
  std::int32_t door32Handle = -1;
  platform::InheritedKind handleKind = platform::InheritedKind::kNotOpen;
};

// The line spec for the platform: the setting as it stands; "fd:N" for a
// DOOR32.SYS handle that is an open socket, terminal or pipe ("stdio" when it
// is one of the standard three), behind "telnet:" for a telnet handle that is
// a socket; "stdio" for any other remote caller; "" for a local caller (no
// line).
std::string ChooseCallerLine(const LineFacts& facts);

}  // namespace door

// Where the caller is, decided once the drop file is read, in one place.
//
// PlaceCaller is the rule that a caller is never the sysop: a drop file that
// names a local session (no port, a rate of 0, DOOR32.SYS comm type 0, an
// empty file) makes a local session only when the sysop asked for one with
// --local; otherwise the caller is on the door's standard input and output,
// as a remote caller on COM1 with no GANVIX_COM1 is. ChooseCallerLine then
// picks the line of a remote caller on its port: the sysop's GANVIX_COMn
// setting wins; else a DOOR32.SYS handle the board left open for the door;
// else the door's own standard input and output. No state: DoorStartup hands
// the answers to the session record and the stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_line.h"

namespace door {

// A caller whose drop file gives no rate (or a local one) is shown at this one.
inline constexpr std::int32_t kRateWhenNoneGiven = 115200;

struct PlaceFacts {
  std::int16_t comPort = 0;              // as the drop file gives it
  std::int32_t baudRate = 0;             // as the drop file gives it, 0 for local
  bool localOption = false;              // --local: the standard streams are the sysop's terminal
  std::array<bool, 4> portHasSetting{};  // GANVIX_COM1 to GANVIX_COM4 are set
  // --headless: the standard streams are a terminal a board opened and nobody
  // reads, so no caller is there either.
  bool standardStreamsUnread = false;
};

struct CallerPlace {
  enum Kind {
    kLocal,              // the local session: no line, the view on the standard streams
    kOnItsPort,          // a remote caller on the port its drop file names (COM1
                         // with --headless when the file names none)
    kOnStandardStreams,  // the file names no line: a remote caller on standard I/O
    kNoFreePort,         // as kOnStandardStreams, but every port has a setting of its own
  };
  Kind kind = kLocal;
  std::int16_t comPort = 0;   // the port the session uses, 0 for none
  std::int32_t baudRate = 0;  // the caller's rate, 0 for the local session
};

// Whether a drop file's port and rate name a local session: no port of COM1
// to COM4, or a rate of 0.
bool NamesLocalSession(std::int16_t comPort, std::int32_t baudRate);

CallerPlace PlaceCaller(const PlaceFacts& facts);

struct LineFacts {
  std::string_view setting;          // GANVIX_COMn of the caller's port, "" when not set
  std::int16_t door32CommType = -1;  // -1: no DOOR32.SYS; 0 local, 1 serial, 2 telnet
  std::int32_t door32Handle = -1;
  host::InheritedKind handleKind = host::InheritedKind::kNotOpen;
};

// The line text for a remote caller on its port: the setting as it stands;
// "fd:N" for a DOOR32.SYS handle of comm type 1 or 2 that is an open socket,
// terminal or pipe ("stdio" when it is one of the standard three), behind
// "telnet:" for a telnet handle that is a socket; "stdio" otherwise.
std::string ChooseCallerLine(const LineFacts& facts);

}  // namespace door

#include "door/line_choice.h"

namespace door {
namespace {

constexpr std::int16_t kDoor32Serial = 1;
constexpr std::int16_t kDoor32Telnet = 2;
constexpr std::int32_t kHighestStandardStream = 2;

bool PortNumberValid(std::int16_t port) { return port >= 1 && port <= 4; }

// A handle may be the caller's line only when it is a kind a line can be and
// was open when the door started.
bool HandleCanBeLine(host::InheritedKind kind) {
  return kind == host::InheritedKind::kSocket || kind == host::InheritedKind::kTerminal ||
         kind == host::InheritedKind::kPipe;
}

}  // namespace

bool NamesLocalSession(std::int16_t comPort, std::int32_t baudRate) {
  return !PortNumberValid(comPort) || baudRate == 0;
}

CallerPlace PlaceCaller(const PlaceFacts& facts) {
  // Only the sysop's own word makes a session local: a drop file is the
  // board's, and a board writes "local" for a caller on the standard streams.
  if (facts.localOption) return {CallerPlace::kLocal, 0, 0};
  if (!NamesLocalSession(facts.comPort, facts.baudRate)) {
    return {CallerPlace::kOnItsPort, facts.comPort, facts.baudRate};
  }
  // The caller is on the standard streams, on COM1 as a remote caller with no
  // setting is; a port with a setting of its own is some other line, so the
  // first port without one takes the caller.
  std::int32_t rate = facts.baudRate > 0 ? facts.baudRate : kRateWhenNoneGiven;
  // Where nobody reads the standard streams the caller is on COM1's line, as
  // a remote caller there is: no view is drawn, so no caller can reach one.
  if (facts.standardStreamsUnread) return {CallerPlace::kOnItsPort, 1, rate};
  for (std::int16_t port = 1; port <= 4; ++port) {
    if (!facts.portHasSetting[static_cast<std::size_t>(port - 1)]) {
      return {CallerPlace::kOnStandardStreams, port, rate};
    }
  }
  return {CallerPlace::kNoFreePort, 0, rate};
}

std::string ChooseCallerLine(const LineFacts& facts) {
  if (!facts.setting.empty()) return std::string(facts.setting);
  bool door32Remote =
      facts.door32CommType == kDoor32Serial || facts.door32CommType == kDoor32Telnet;
  if (door32Remote && facts.door32Handle >= 0 && HandleCanBeLine(facts.handleKind)) {
    // A telnet handle speaks telnet only when it is a socket; a board that
    // hands over a pty or a pipe has done the telnet side itself.
    bool telnet =
        facts.door32CommType == kDoor32Telnet && facts.handleKind == host::InheritedKind::kSocket;
    host::LineAddress line;
    line.telnet = telnet;
    if (facts.door32Handle <= kHighestStandardStream) {
      line.kind = host::LineAddress::Kind::kStdio;
    } else {
      line.kind = host::LineAddress::Kind::kDescriptor;
      line.fd = facts.door32Handle;
    }
    return host::LineAddressText(line);
  }
  return host::LineAddressText({host::LineAddress::Kind::kStdio});
}

}  // namespace door

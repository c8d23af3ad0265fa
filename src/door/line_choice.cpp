#include "door/line_choice.h"

namespace door {
namespace {

constexpr std::int16_t kDoor32Serial = 1;
constexpr std::int16_t kDoor32Telnet = 2;
constexpr std::int32_t kHighestStandardStream = 2;

// A handle may be the caller's line only when it is a kind a line can be and
// was open when the door started.
bool HandleCanBeLine(platform::InheritedKind kind) {
  return kind == platform::InheritedKind::kSocket || kind == platform::InheritedKind::kTerminal ||
         kind == platform::InheritedKind::kPipe;
}

}  // namespace

std::string ChooseCallerLine(const LineFacts& facts) {
  if (!facts.setting.empty()) return std::string(facts.setting);
  if (!facts.remote) return "";
  bool door32Remote =
      facts.door32CommType == kDoor32Serial || facts.door32CommType == kDoor32Telnet;
  if (door32Remote && facts.door32Handle >= 0 && HandleCanBeLine(facts.handleKind)) {
    // A telnet handle speaks telnet only when it is a socket; a board that
    // hands over a pty or a pipe has done the telnet side itself.
    bool telnet = facts.door32CommType == kDoor32Telnet &&
                  facts.handleKind == platform::InheritedKind::kSocket;
    std::string line = facts.door32Handle <= kHighestStandardStream
                           ? std::string("stdio")
                           : "fd:" + std::to_string(facts.door32Handle);
    return telnet ? "telnet:" + line : line;
  }
  return "stdio";
}

}  // namespace door

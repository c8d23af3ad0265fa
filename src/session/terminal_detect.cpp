#include "session/terminal_detect.h"

#include "comm/door_output.h"
#include "comm/uart_driver.h"
#include "door/door_session.h"
#include "platform/clock.h"
#include "platform/halt.h"

namespace session {
namespace {

constexpr std::int16_t kTicksPerSecondAskedFor = 18;
constexpr std::int32_t kSlowRate = 2400;

void DiscardWaitingInput() {
  while (comm::PortCarrier() && comm::PortCharReady()) comm::PortReadChar();
}

// Slow lines get twice as long to answer.
std::int16_t AnswerLimitSeconds() { return door::doorSession.baudRate < kSlowRate ? 6 : 3; }

// Sends query and reports whether the first answer byte is expected; the rest
// of the answer is swallowed until one second passes without a byte.
bool AskTerminal(std::string_view query, std::int16_t expected) {
  DiscardWaitingInput();
  comm::DoorWrite(query);
  if (WaitRemoteChar(AnswerLimitSeconds()) != expected) return false;
  while (comm::PortCarrier()) {
    if (WaitRemoteChar(1) == -1) break;
  }
  return true;
}

}  // namespace

std::int16_t WaitRemoteChar(std::int16_t seconds) {
  std::uint16_t remembered = platform::BiosTickCount();
  auto remaining = static_cast<std::int16_t>(kTicksPerSecondAskedFor * seconds);
  // No wait of its own: the carrier test's status read, repeated with nothing
  // changed, is where the machine blocks until a byte, a line change or the
  // next tick, so the loop neither spins nor misses a tick.
  for (;;) {
    if (!comm::PortCarrier()) platform::Halt(0);
    if (comm::PortCharReady()) return comm::PortReadChar();
    std::uint16_t now = platform::BiosTickCount();
    if (now != remembered) {
      remembered = now;
      remaining = static_cast<std::int16_t>(remaining - 1);
      if (remaining <= 0) return -1;
    }
  }
}

bool DetectAnsi() {
  if (door::doorSession.baudRate == 0) return true;
  return AskTerminal(kAnsiQuery, 0x1B);
}

bool DetectRip() {
  if (door::doorSession.baudRate == 0) return false;
  return AskTerminal(kRipQuery, 'R');
}

}  // namespace session

#include "session/input.h"

#include <string_view>

#include "comm/door_output.h"
#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "door/door_session.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "session/session_clock.h"
#include "session/status_line.h"
#include "session/sysop_keys.h"

namespace session {
namespace {

// A period of inactivity is more than this many whole seconds; three of them
// without a key end the door.
constexpr std::int32_t kIdlePeriodSeconds = 60;
constexpr int kIdlePeriodsAllowed = 3;

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kCarriageReturn = 13;

struct Ending {
  std::string_view text;
  int pauseMs;
};
constexpr Ending kCarrierLoss = {"Loss of Carrier Detected!  Returning to BBS!", 0};
constexpr Ending kInactivity = {"Keyboard input time has expired!", 1000};
constexpr Ending kTimeLimit = {"Sorry, your time has expired!", 1000};

// Told to both screens on the last row of the output window, in yellow on
// black, before the door hands the caller back to the board.
[[noreturn]] void EndSession(const Ending& ending) {
  comm::DoorGotoXY(1, 23);
  comm::DoorSetColor(14, 0);
  comm::DoorWriteLn("");
  comm::DoorWriteLn(ending.text);
  if (ending.pauseMs > 0) platform::Delay(ending.pauseMs);
  platform::Halt(0);
}

bool Remote() { return door::doorSession.baudRate != 0; }

// Waits until a local key or, for a remote caller, a received byte is ready,
// counting inactivity from this moment and enforcing the time limit meanwhile.
void WaitForKey() {
  std::int32_t idleReference = ClockSeconds();
  DrawStatusLine(false);
  int idleCount = 0;
  if (Remote() && !comm::PortCarrier()) EndSession(kCarrierLoss);
  for (;;) {
    if (platform::KeyPressed() || (Remote() && comm::PortCharReady())) return;
    if (ElapsedSeconds(idleReference) > kIdlePeriodSeconds) {
      DrawStatusLine(false);
      idleReference = ClockSeconds();
      if (++idleCount == kIdlePeriodsAllowed) EndSession(kInactivity);
    }
    if (MinutesLeft() < 1) EndSession(kTimeLimit);
    if (comm::multitaskerKind != comm::kMultitaskerNone) comm::ReleaseTimeSlice();
  }
}

}  // namespace

std::uint8_t DoorReadKey() {
  for (;;) {
    WaitForKey();
    // The sysop's keyboard goes first, also while a caller's byte waits.
    if (!platform::KeyPressed()) return comm::PortReadChar();
    std::uint8_t key = HandleLocalKey();
    if (key != 0) return key;
    // A sysop key was handled: a fresh wait, with the carrier tested again.
  }
}

bool DoorKeyPressed() { return platform::KeyPressed() || (Remote() && comm::PortCharReady()); }

void DoorReadLine(text::Text& line) {
  line.clear();
  for (;;) {
    std::uint8_t key = DoorReadKey();
    if (key == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        comm::DoorWrite("\b");
      }
    } else if (key == kCarriageReturn) {
      comm::DoorWriteLn("");
      return;
    } else {
      line.push_back(key);
      char echo = static_cast<char>(key);
      comm::DoorWrite(std::string_view(&echo, 1));
    }
  }
}

std::int16_t MinutesLeft() {
  return static_cast<std::int16_t>(door::doorSession.timeLimit - MinutesUsed());
}

}  // namespace session

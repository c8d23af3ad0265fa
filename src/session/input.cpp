#include "session/input.h"

#include <algorithm>
#include <string_view>

#include "comm/caller_charset.h"
#include "comm/door_output.h"
#include "comm/local_ansi.h"
#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "host/host_wait.h"
#include "host/signals.h"
#include "session/caller_keys.h"
#include "session/session_clock.h"
#include "session/status_line.h"
#include "session/sysop_chat.h"
#include "session/sysop_keys.h"
#include "text/control_bytes.h"

namespace session {
namespace {

// Three inactivity periods without a key end the door.
constexpr int kIdlePeriodsAllowed = 3;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// What xterm, PuTTY and most of today's terminals send for Backspace.

// The echo of a line. The local screen gets what it always got; the caller's
// terminal of today needs two adaptations: an erased character is blanked
// (BS alone only moves the cursor on xterm, PuTTY or tmux), and a control byte
// is not sent back at all (Esc then c would reset the caller's terminal).
void EchoErase() {
  comm::LocalAnsiWriteText("\b");
  if (door::IsRemote()) comm::SendText(door::Current().session.ansiEnabled ? "\b \b" : "\b");
}

void EchoKey(std::uint8_t key) {
  char echo = static_cast<char>(key);
  std::string_view text(&echo, 1);
  comm::LocalAnsiWriteText(text);
  if (door::IsRemote() && key >= 0x20) comm::SendText(text);
}

// One key of a line: backspace (or DEL) takes one character back, CR ends the
// line (true), anything else is kept (255 at most) and echoed.
bool EditLine(text::Text& line, std::uint8_t key) {
  if (key == text::kBs || key == text::kDel) {
    if (!line.empty()) {
      line.pop_back();
      EchoErase();
    }
    return false;
  }
  if (key == text::kCr) {
    comm::DoorWriteLn("");
    return true;
  }
  line.push_back(key);
  EchoKey(key);
  return false;
}

door::InputState& State() { return door::Current().input; }

void NoteKey() {
  State().keyTaken = true;
  State().lastKeySeconds = ClockSeconds();
  State().heldPeriodsSeen = 0;
}

std::int32_t IdleReferenceWhileHeld() {
  if (State().keyTaken) return State().lastKeySeconds;
  const door::LogonTime& logon = door::Current().session.logonTime;
  return ClockSeconds(logon.hours, logon.minutes, logon.seconds);
}

}  // namespace

// Told to both screens before the door hands the caller back to the board. A
// caller who holds the output gets what the line takes at once: the door ends
// all the same.
bool IsShownEnding(std::string_view logText) {
  for (const Ending* ending : kEndings) {
    if (ending->logText == logText) return !ending->text.empty();
  }
  return false;
}

[[noreturn]] void EndSession(const Ending& ending) {
  host::NoteEndingCause(ending.logText);
  if (ending.text.empty()) host::Halt(ending.exitCode);
  comm::PortDropHeldOutput();
  comm::DoorGotoXY(1, 23);
  comm::DoorSetColor(14, 0);
  comm::DoorWriteLn("");
  comm::DoorWriteLn(ending.text);
  if (ending.pauseMs > 0) console::Delay(ending.pauseMs);
  host::Halt(ending.exitCode);
}

namespace {

// Whole seconds from now to the next whole minute since the logon: 1 to 60.
std::int32_t SecondsToNextMinuteUsed() {
  const door::LogonTime& logon = door::Current().session.logonTime;
  std::int32_t used = ElapsedSeconds(ClockSeconds(logon.hours, logon.minutes, logon.seconds));
  return 60 - used % 60;
}

// The moment seconds whole seconds of the DOS clock from now have turned; the
// next second's moment is read first, so a second that turns meanwhile makes
// the answer a second early, never late.
std::int64_t SecondsFromNow(std::int64_t nextSecond, std::int32_t seconds) {
  return nextSecond + static_cast<std::int64_t>(std::max(1, seconds) - 1) * kNanosPerSecond;
}

}  // namespace

std::int64_t NextTimingMoment(const WaitPolicy& wait) {
  std::int64_t nextSecond = host::NextDosSecondNanos();
  std::int32_t seconds =
      (wait.periodsSeen + 1) * (kIdlePeriodSeconds + 1) - ElapsedSeconds(wait.idleReference);
  if (wait.limits) seconds = std::min(seconds, SecondsToNextMinuteUsed());
  return SecondsFromNow(nextSecond, seconds);
}

std::int64_t NextMinuteUsedMoment() {
  std::int64_t nextSecond = host::NextDosSecondNanos();
  return SecondsFromNow(nextSecond, SecondsToNextMinuteUsed());
}

void SleepUntilMoment(std::int64_t moment) {
  if (door::Current().port.multitaskerKind == comm::kMultitaskerHost) {
    comm::ReleaseTimeSlice(moment);
  } else {
    host::WaitForActivity(std::min(moment, host::NextTickNanos()));
  }
}

namespace {

// Waits until a local key or, for a remote caller, a received byte is ready,
// counting inactivity from this moment and enforcing the time limit meanwhile.
void WaitForKey() {
  WaitPolicy wait{ClockSeconds(), 0, true};
  DrawStatusLine(false);
  for (;;) {
    // A hang-up ends the wait it happens in: the line's change wakes the wait,
    // and bytes the caller sent before it are not read first.
    PoliceCarrier();
    if (console::KeyPressed() || (door::IsRemote() && CallerKeyReady())) return;
    PoliceWait(wait);
    // An Esc on its own becomes a key once its wait is over.
    if (door::Current().port.multitaskerKind != comm::kMultitaskerNone)
      comm::ReleaseTimeSlice(std::min(NextTimingMoment(wait), CallerKeyDeadline()));
  }
}

}  // namespace

std::uint8_t DoorReadKey() {
  for (;;) {
    WaitForKey();
    // The sysop's keyboard goes first, also while a caller's byte waits.
    if (!console::KeyPressed()) {
      std::uint8_t key = 0;
      if (ReadCallerKey(key)) {
        NoteKey();
        return key;
      }
      continue;  // no key after all (the caller's carrier, say): wait again
    }
    std::uint8_t key = HandleLocalKey();
    if (key != 0) {
      NoteKey();
      return key;
    }
    // A sysop key was handled: a fresh wait, with the carrier tested again.
  }
}

bool DoorKeyPressed() { return console::KeyPressed() || (door::IsRemote() && CallerKeyReady()); }

void DoorReadLine(text::Text& line) {
  line.clear();
  for (;;) {
    if (EditLine(line, DoorReadKey())) return;
  }
}

void PoliceCarrier() {
  if (door::IsRemote() && !comm::PortCarrier()) EndSession(kCarrierLoss);
}

void PoliceWait(WaitPolicy& wait) {
  std::int32_t periods = IdlePeriodsSince(wait.idleReference);
  if (periods != wait.periodsSeen) {
    wait.periodsSeen = periods;
    DrawStatusLine(false);
    if (wait.limits && periods >= kIdlePeriodsAllowed) EndSession(kInactivity);
  }
  if (wait.limits) EndSessionIfTimeIsUp();
}

void EndSessionIfTimeIsUp() {
  if (MinutesLeft() < 1) EndSession(kTimeLimit);
}

std::int16_t MinutesLeft() {
  return static_cast<std::int16_t>(door::Current().session.timeLimit - MinutesUsed());
}

void PoliceHeldWait() {
  // An ending's own text meets the same held line; it no longer waits, but a
  // sysop key or status redraw must not police again from inside.
  if (State().policing) return;
  State().policing = true;
  struct Done {
    ~Done() { State().policing = false; }
  } done;
  {
    // F10, Alt+D and plain keys go back to the queue for the next key wait.
    SysopKeysOnHold keys;
    keys.Service();
  }
  // The chat keeps no limits of its own: the sysop is there.
  if (door::Current().chat.active) return;
  // Inactivity counts from the last key, as the wait for the next key would
  // have counted it had the output not been held.
  WaitPolicy wait{IdleReferenceWhileHeld(), State().heldPeriodsSeen, true};
  PoliceWait(wait);
  State().heldPeriodsSeen = wait.periodsSeen;
  // Keys that wait for the output to finish make every wait return at once:
  // sleep to the next tick instead of spinning on them.
  if (console::KeyPressed()) host::SleepUntil(host::NextTickNanos());
}

void PoliceBusyStep() {
  host::ServicePendingSignals();
  // What was written so far goes out: the caller sees the search begin, and
  // the sysop's view is current.
  host::FlushAll();
  {
    // Taking the keys pumps the host, so the caller's line is looked at too.
    SysopKeysOnHold keys;
    keys.Service();
  }
  PoliceCarrier();
  EndSessionIfTimeIsUp();
}

}  // namespace session

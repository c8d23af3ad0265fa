// Key input for the whole door: every key, the sysop's or the caller's, comes
// through DoorReadKey, which also ends the door on a lost carrier, on three
// minutes without a key and on the caller's time limit, and lets the sysop's
// keys act while it waits. Between calls it keeps only when the last key came,
// for the waits on the caller that are no key waits (PoliceHeldWait).
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace session {

// How the session ends, one row each: the text told to both screens (empty:
// the ending is silent) and the pause after it, how the board's log line
// describes it, and the exit code.
struct Ending {
  std::string_view text;
  int pauseMs;
  std::string_view logText;
  int exitCode;
};
// The waits' endings, shown.
inline constexpr Ending kCarrierLoss = {"Loss of Carrier Detected!  Returning to BBS!", 0,
                                        "Loss of Carrier Detected!  Returning to BBS!", 0};
inline constexpr Ending kInactivity = {"Keyboard input time has expired!", 1000,
                                       "Keyboard input time has expired!", 0};
inline constexpr Ending kTimeLimit = {"Sorry, your time has expired!", 1000,
                                      "Sorry, your time has expired!", 0};
// Silent: the carrier lost in the chat or in a terminal query, the sysop's
// F9, and the caller's own way back to the board.
inline constexpr Ending kHungUp = {"", 0, "the caller hung up", 0};
inline constexpr Ending kSysopQuit = {"", 0, "ended by the sysop (F9)", 0};
inline constexpr Ending kReturnedToBoard = {"", 0, "returned to the board", 0};

inline constexpr const Ending* kEndings[] = {&kCarrierLoss, &kInactivity, &kTimeLimit,
                                             &kHungUp,      &kSysopQuit,  &kReturnedToBoard};

// Whether the ending the log describes so was told on the screens.
bool IsShownEnding(std::string_view logText);

// Notes the ending for the log; a shown one is told on the last row of the
// output window, in yellow on black. Then halts with the ending's exit code.
[[noreturn]] void EndSession(const Ending& ending);

// One character from the local keyboard (taken first) or the caller's line;
// what an ANSI caller's terminal sends that is no key never comes as one
// (session/caller_keys.h).
std::uint8_t DoorReadKey();
// A local key is waiting or, for a remote caller, a received character; takes
// nothing and tests neither the carrier nor the limits.
bool DoorKeyPressed();
// A line typed with echo and backspace (BS or DEL), without its carriage
// return; at most 255 characters are kept. The local screen echoes every key
// as it always did; the caller gets no control byte back, and an erased
// character as BS, blank, BS with ANSI (a bare BS without).
void DoorReadLine(text::Text& line);
// Ends the session with the time-limit message when the caller has less than
// a minute left: for waits outside DoorReadKey that must keep the limit.
void EndSessionIfTimeIsUp();
// The caller's timeLimit less MinutesUsed; may be zero or negative.
std::int16_t MinutesLeft();

// The policing of one wait for the caller, the same for every wait: the
// inactivity count runs from idleReference in periods of more than 60 whole
// seconds (IdlePeriodsSince); the status area is redrawn at each new period,
// and with limits the third period ends the session (kInactivity) and so does
// the time limit (kTimeLimit). A wait for a key counts from its start; the
// held-output wait from the last key; the chat, where the sysop is, keeps no
// limits.
struct WaitPolicy {
  std::int32_t idleReference;
  std::int32_t periodsSeen;  // the periods acted on so far
  bool limits;
};
// One pass of a wait: acts on a new period and the time limit.
void PoliceWait(WaitPolicy& wait);
// The moment at which PoliceWait next has something to do: the end of the
// current inactivity period and, with limits, the next whole minute since the
// logon (the time limit's test). Never later than the moment, at worst a
// second early.
std::int64_t NextTimingMoment(const WaitPolicy& wait);
// The next whole minute since the logon: when EndSessionIfTimeIsUp can next
// find the time up.
std::int64_t NextMinuteUsedMoment();
// The door's waits that do not read a key through DoorReadKey (the chat's, a
// terminal query's) sleep here until a key, a byte, the line, a signal or
// moment, as DoorReadKey's wait does. Without the host's own wait (no
// multitasker found, or one of DOS's) a pass lasts a tick at most, the
// longest a polling loop may block unseen.
void SleepUntilMoment(std::int64_t moment);
// A remote caller's lost carrier ends the session (kCarrierLoss).
void PoliceCarrier();

// Called about once a tick while the caller holds the door's output (XOFF,
// CTS low, a line that takes nothing): the sysop's F9, F6, F7 and Home act
// (other keys wait), and outside the chat the time limit ends the door, and so
// do three inactivity periods counted from the last key that DoorReadKey
// returned (or the logon, before the first), with the endings of DoorReadKey.
// Their texts go out only as far as the line takes them at once.
void PoliceHeldWait();

// Called between steps of work that takes no key for a while (a search over a
// large user base that finds nothing): what was written goes out to the
// caller and the sysop's view, a noted signal acts, a remote caller's
// hang-up ends the session (kCarrierLoss), the sysop's F9, F6, F7 and Home act
// (F10, Alt+D and plain keys wait for the next key wait) and the time limit
// ends the door. Inactivity is not counted: the caller is waiting for the door.
void PoliceBusyStep();

}  // namespace session

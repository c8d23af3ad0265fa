// The caller's keys as the door reads them: every read of a remote caller's
// key (the single keys of the menu and the pager, the lines, the chat) comes
// through here. For an ANSI caller, what the terminal sends that is no key is
// taken out and dropped whenever it arrives, across as many reads as it takes:
//
// - a cursor or function-key sequence: ESC [ with parameter and intermediate
//   bytes (20h-3Fh) up to its final byte (40h-7Eh), which covers the
//   cursor-position report ESC [ row ; column R; ESC O with an optional
//   modifier (30h-3Fh) and a final byte (xterm's F1-F4, SyncTERM's F5, the
//   keypad); ESC [ [ and a letter (the Linux console's F1-F5). A byte that
//   cannot be part of the sequence (a control byte, or one from 80h) breaks
//   it off and is a key of its own.
// - a RIPscrip identification, "RIPSCRIP" and six digits, when it comes as the
//   terminal sends it, in one burst: an R is held only while bytes already
//   received after it continue the identification, each within 50 ms of the
//   one before. An R with nothing after it is a key at once (at the menu it is
//   "Return to BBS"); bytes that stop matching are keys as they came.
//
// An Esc is a sequence only when [ or O follows it within 50 ms; an Esc with
// nothing after it for 50 ms is delivered as the key it is. For a caller
// without ANSI every byte is a key, as it always was.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "door/door.h"

namespace session {

// The filter itself, fed with the caller's keys (after the character set) and
// the door's clock; it does no input of its own.
class CallerKeyFilter {
 public:
  // A filter with a state of its own.
  CallerKeyFilter() : s_(&own_) {}
  // A filter over state kept elsewhere (the Door's, for the caller's keys).
  explicit CallerKeyFilter(door::CallerKeysState& state) : s_(&state) {}
  CallerKeyFilter(const CallerKeyFilter&) = delete;
  CallerKeyFilter& operator=(const CallerKeyFilter&) = delete;

  // How long an Esc, or a part of the RIPscrip identification, waits for the
  // byte that makes it a sequence.
  static constexpr std::int64_t kHoldNanos = 50'000'000;

  // One received key at now. With filtering off (a caller without ANSI),
  // whatever is held is let go first and the key passes as it is.
  void Take(std::uint8_t key, std::int64_t now, bool filtering);
  // Nothing more is waiting on the line at now: a lone R goes out as a key at
  // once, an Esc or a part of the identification once it has waited
  // kHoldNanos. A sequence under way waits for its rest however long it takes.
  void Settle(std::int64_t now);
  // Held bytes go out as keys, and a sequence under way is forgotten.
  void LetGo();

  bool HasKey() const { return !s_->keys.empty(); }
  // The oldest key that came through; only when HasKey().
  std::uint8_t NextKey();
  // Bytes are held that Settle may yet let go as keys.
  bool Holding() const { return s_->step == Step::kEscape || s_->step == Step::kRipId; }
  // The moment at which Settle lets the held bytes go; only when Holding().
  std::int64_t HeldUntil() const;

 private:
  using Step = door::CallerKeysState::Step;
  void TakeOne(std::uint8_t key, std::int64_t now);
  // Ends a sequence under way; false when the byte is not part of it and
  // must be taken again on its own.
  bool InSequence(std::uint8_t key);

  door::CallerKeysState own_;
  door::CallerKeysState* s_;
};

// A key of the remote caller is waiting: bytes already received are run
// through the filter. Takes no key.
bool CallerKeyReady();
// The next key of the remote caller into key; false when none is ready yet
// (an Esc or a sequence under way, a UTF-8 character half received).
bool ReadCallerKey(std::uint8_t& key);
// The latest moment a wait for the caller's key may block to: when a held Esc
// becomes a key; host::kNoDeadline when nothing is held.
std::int64_t CallerKeyDeadline();

}  // namespace session

#include "session/caller_keys.h"

#include <string_view>

#include "comm/caller_charset.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/host_wait.h"
#include "text/control_bytes.h"

namespace session {
namespace {

// A RIPscrip terminal's identification: the prefix, then its version and
// vendor in six digits.
constexpr std::string_view kRipPrefix = "RIPSCRIP";
constexpr std::size_t kRipIdLength = kRipPrefix.size() + 6;
// Parameter and intermediate bytes a sequence may carry before it counts as
// ended; no key of any terminal comes near it.
constexpr int kSequenceMaxBytes = 32;

bool IsParameterOrIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool IsParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

}  // namespace

void CallerKeyFilter::Take(std::uint8_t key, std::int64_t now, bool filtering) {
  if (!filtering) {
    LetGo();
    keys_.push_back(key);
    return;
  }
  Step(key, now);
}

void CallerKeyFilter::Step(std::uint8_t key, std::int64_t now) {
  switch (state_) {
    case State::kText:
      break;
    case State::kEscape:
      if (key == '[' || key == 'O') {
        state_ = key == '[' ? State::kCsi : State::kSs3;
        held_.clear();
        sequenceBytes_ = 0;
        return;
      }
      // The Esc stood alone; key starts afresh (a second Esc is held in turn).
      LetGo();
      break;
    case State::kCsi:
    case State::kCsiBracket:
    case State::kSs3:
      if (InSequence(key)) return;
      break;
    case State::kRipId: {
      std::size_t at = held_.size();
      bool fits =
          at < kRipPrefix.size() ? key == static_cast<std::uint8_t>(kRipPrefix[at]) : IsDigit(key);
      if (fits) {
        held_.push_back(static_cast<char>(key));
        lastAt_ = now;
        if (held_.size() == kRipIdLength) {
          held_.clear();
          state_ = State::kText;
        }
        return;
      }
      LetGo();
      break;
    }
  }
  // Plain text: an Esc or an R may start something that is no key.
  if (key == text::kEsc || key == 'R') {
    state_ = key == text::kEsc ? State::kEscape : State::kRipId;
    held_.assign(1, static_cast<char>(key));
    lastAt_ = now;
    return;
  }
  keys_.push_back(key);
}

bool CallerKeyFilter::InSequence(std::uint8_t key) {
  if (state_ == State::kCsi && sequenceBytes_ == 0 && key == '[') {
    state_ = State::kCsiBracket;
    return true;
  }
  bool more = state_ == State::kCsi   ? IsParameterOrIntermediate(key)
              : state_ == State::kSs3 ? IsParameter(key)
                                      : false;
  if (more) {
    // Far too long for a key: the sequence ends here, dropped all the same.
    if (++sequenceBytes_ >= kSequenceMaxBytes) state_ = State::kText;
    return true;
  }
  state_ = State::kText;
  return IsFinal(key);
}

void CallerKeyFilter::Settle(std::int64_t now) {
  if (!Holding()) return;
  bool loneR = state_ == State::kRipId && held_.size() == 1;
  if (loneR || now >= lastAt_ + kHoldNanos) LetGo();
}

void CallerKeyFilter::LetGo() {
  for (char c : held_) keys_.push_back(static_cast<std::uint8_t>(c));
  held_.clear();
  state_ = State::kText;
}

std::uint8_t CallerKeyFilter::NextKey() {
  std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

std::int64_t CallerKeyFilter::HeldUntil() const {
  if (state_ == State::kRipId && held_.size() == 1) return lastAt_;
  return lastAt_ + kHoldNanos;
}

namespace {

CallerKeyFilter& Filter() {
  static CallerKeyFilter filter;
  return filter;
}

// Runs what the line has received through the filter until a key comes out
// or nothing more waits; then lets go what has waited long enough.
void Fill() {
  CallerKeyFilter& filter = Filter();
  bool filtering = door::Current().session.ansiEnabled;
  if (!filtering) filter.LetGo();
  std::int64_t now = host::NowNanos();
  // One pump at most: a caller who never stops sending still leaves the loop
  // once the receive ring is empty.
  bool pumped = false;
  for (;;) {
    while (!filter.HasKey() && comm::CallerCharReady()) {
      std::uint8_t key = 0;
      if (comm::ReadCallerChar(key)) filter.Take(key, now, filtering);
    }
    if (filter.HasKey() || !filter.Holding()) return;
    if (pumped) break;
    // Bytes the host line already holds belong to the same burst: they reach
    // the receive ring at a pump point, before anything held is let go.
    host::PumpAll();
    pumped = true;
    if (!comm::CallerCharReady()) break;
  }
  filter.Settle(now);
}

}  // namespace

bool CallerKeyReady() {
  Fill();
  return Filter().HasKey();
}

bool ReadCallerKey(std::uint8_t& key) {
  Fill();
  if (!Filter().HasKey()) return false;
  key = Filter().NextKey();
  return true;
}

std::int64_t CallerKeyDeadline() {
  const CallerKeyFilter& filter = Filter();
  return filter.Holding() ? filter.HeldUntil() : host::kNoDeadline;
}

void ResetCallerKeysForTest() { Filter() = CallerKeyFilter{}; }

}  // namespace session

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
    s_->keys.push_back(key);
    return;
  }
  TakeOne(key, now);
}

void CallerKeyFilter::TakeOne(std::uint8_t key, std::int64_t now) {
  switch (s_->step) {
    case Step::kText:
      break;
    case Step::kEscape:
      if (key == '[' || key == 'O') {
        s_->step = key == '[' ? Step::kCsi : Step::kSs3;
        s_->held.clear();
        s_->sequenceBytes = 0;
        return;
      }
      // The Esc stood alone; key starts afresh (a second Esc is held in turn).
      LetGo();
      break;
    case Step::kCsi:
    case Step::kCsiBracket:
    case Step::kSs3:
      if (InSequence(key)) return;
      break;
    case Step::kRipId: {
      std::size_t at = s_->held.size();
      bool fits =
          at < kRipPrefix.size() ? key == static_cast<std::uint8_t>(kRipPrefix[at]) : IsDigit(key);
      if (fits) {
        s_->held.push_back(static_cast<char>(key));
        s_->lastAt = now;
        if (s_->held.size() == kRipIdLength) {
          s_->held.clear();
          s_->step = Step::kText;
        }
        return;
      }
      LetGo();
      break;
    }
  }
  // Plain text: an Esc or an R may start something that is no key.
  if (key == text::kEsc || key == 'R') {
    s_->step = key == text::kEsc ? Step::kEscape : Step::kRipId;
    s_->held.assign(1, static_cast<char>(key));
    s_->lastAt = now;
    return;
  }
  s_->keys.push_back(key);
}

bool CallerKeyFilter::InSequence(std::uint8_t key) {
  if (s_->step == Step::kCsi && s_->sequenceBytes == 0 && key == '[') {
    s_->step = Step::kCsiBracket;
    return true;
  }
  bool more = s_->step == Step::kCsi   ? IsParameterOrIntermediate(key)
              : s_->step == Step::kSs3 ? IsParameter(key)
                                       : false;
  if (more) {
    // Far too long for a key: the sequence ends here, dropped all the same.
    if (++s_->sequenceBytes >= kSequenceMaxBytes) s_->step = Step::kText;
    return true;
  }
  s_->step = Step::kText;
  return IsFinal(key);
}

void CallerKeyFilter::Settle(std::int64_t now) {
  if (!Holding()) return;
  bool loneR = s_->step == Step::kRipId && s_->held.size() == 1;
  if (loneR || now >= s_->lastAt + kHoldNanos) LetGo();
}

void CallerKeyFilter::LetGo() {
  for (char c : s_->held) s_->keys.push_back(static_cast<std::uint8_t>(c));
  s_->held.clear();
  s_->step = Step::kText;
}

std::uint8_t CallerKeyFilter::NextKey() {
  std::uint8_t key = s_->keys.front();
  s_->keys.pop_front();
  return key;
}

std::int64_t CallerKeyFilter::HeldUntil() const {
  if (s_->step == Step::kRipId && s_->held.size() == 1) return s_->lastAt;
  return s_->lastAt + kHoldNanos;
}

namespace {

// The filter over the caller's terminal's state in the Door.
CallerKeyFilter Filter() { return CallerKeyFilter(door::Current().terminal.callerKeys); }

// Runs what the line has received through the filter until a key comes out
// or nothing more waits; then lets go what has waited long enough.
void Fill() {
  CallerKeyFilter filter = Filter();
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
  CallerKeyFilter filter = Filter();
  return filter.Holding() ? filter.HeldUntil() : host::kNoDeadline;
}

}  // namespace session

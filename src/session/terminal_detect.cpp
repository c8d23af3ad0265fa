#include "session/terminal_detect.h"

#include <algorithm>
#include <limits>
#include <string>

#include "comm/door_output.h"
#include "comm/uart_driver.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "host/host_wait.h"
#include "session/input.h"
#include "session/sysop_chat.h"
#include "session/sysop_keys.h"
#include "text/control_bytes.h"
#include "text/text.h"

namespace session {
namespace {

constexpr std::int16_t kTicksPerSecondAskedFor = 18;
constexpr std::int32_t kSlowRate = 2400;

// Bounds of the swallow of one answer, counted from its first byte.
constexpr std::int16_t kSilenceTicks = kTicksPerSecondAskedFor;  // one second
constexpr std::size_t kSwallowMaxBytes = 4096;
constexpr std::int64_t kSwallowMaxNanos = 5'000'000'000;
constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

// A RIPscrip terminal identifies itself as "RIPSCRIP" and six digits (its
// version and vendor); a cursor-position report is ESC [ row ; column R.
constexpr std::string_view kRipPrefix = "RIPSCRIP";
constexpr std::size_t kRipDigits = 6;
constexpr std::size_t kPositionMax = 16;

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

void DiscardWaitingInput() {
  while (comm::PortCarrier() && comm::PortCharReady()) comm::PortReadChar();
}

// Slow lines get twice as long to answer.
std::int16_t AnswerLimitSeconds() { return door::Current().session.baudRate < kSlowRate ? 6 : 3; }

// One wait of a query: a received byte, or -1 once tickChanges changes of the
// tick count have passed or the clock reached deadline. The carrier lost ends
// the program. Meanwhile the time limit holds and the sysop's keys that draw
// nothing for the caller act; the others wait until the query is done. The
// door sleeps in between (SleepUntilMoment), and wakes for nothing else.
class QueryWait {
 public:
  std::int16_t Next(std::int16_t tickChanges, std::int64_t deadline) {
    std::uint16_t remembered = host::BiosTickCount();
    std::int16_t remaining = tickChanges;
    for (;;) {
      if (!comm::PortCarrier()) EndSession(kHungUp);
      if (comm::PortCharReady()) return comm::PortReadChar();
      keys_.Service();
      // The chat keeps no limits of its own, and neither does its query.
      if (!door::Current().chat.active) EndSessionIfTimeIsUp();
      std::uint16_t now = host::BiosTickCount();
      if (now != remembered) {
        // Every change counts, also those that one sleep passed over.
        remaining =
            static_cast<std::int16_t>(remaining - static_cast<std::uint16_t>(now - remembered));
        remembered = now;
        if (remaining <= 0) return -1;
      }
      if (host::NowNanos() >= deadline) return -1;
      // Asleep until a byte, a key, the line, a signal, the change of the
      // tick count that ends the wait, or the minute the time limit may end
      // the door.
      std::int64_t wakeBy = std::min(deadline, host::TickChangeNanos(remaining));
      if (!door::Current().chat.active) wakeBy = std::min(wakeBy, NextMinuteUsedMoment());
      SleepUntilMoment(wakeBy);
    }
  }

 private:
  SysopKeysOnHold keys_;
};

// Recognises the answers byte by byte.
class AnswerParser {
 public:
  enum class Step { kRipStart, kPositionStart, kPart, kRipWhole, kPositionWhole, kOther };

  Step Take(std::uint8_t c) {
    if (token_.empty()) {
      if (c != 'R' && c != text::kEsc) return Step::kOther;
      token_.push_back(static_cast<char>(c));
      return c == 'R' ? Step::kRipStart : Step::kPositionStart;
    }
    token_.push_back(static_cast<char>(c));
    Step step = token_[0] == 'R' ? RipStep(c) : PositionStep(c);
    if (step != Step::kPart) token_.clear();
    return step;
  }
  int row() const { return row_; }
  int column() const { return column_; }

 private:
  Step RipStep(std::uint8_t c) {
    std::size_t at = token_.size() - 1;
    if (at < kRipPrefix.size()) {
      return static_cast<char>(c) == kRipPrefix[at] ? Step::kPart : Step::kOther;
    }
    if (!IsDigit(c)) return Step::kOther;
    return token_.size() == kRipPrefix.size() + kRipDigits ? Step::kRipWhole : Step::kPart;
  }

  Step PositionStep(std::uint8_t c) {
    if (token_.size() == 2) return c == '[' ? Step::kPart : Step::kOther;
    if (token_.size() > kPositionMax) return Step::kOther;
    if (IsDigit(c)) return Step::kPart;
    if (c == ';') return token_.find(';') == token_.size() - 1 ? Step::kPart : Step::kOther;
    if (c != 'R') return Step::kOther;
    std::size_t semicolon = token_.find(';');
    if (semicolon == std::string::npos || semicolon == 2 || semicolon == token_.size() - 2)
      return Step::kOther;
    row_ = Number(2, semicolon);
    column_ = Number(semicolon + 1, token_.size() - 1);
    return Step::kPositionWhole;
  }

  // The digits of token_ from begin to end, held at 9999 (no screen is larger).
  int Number(std::size_t begin, std::size_t end) const {
    int n = 0;
    for (std::size_t i = begin; i < end; ++i) n = std::min(n * 10 + (token_[i] - '0'), 9999);
    return n;
  }

  std::string token_;
  int row_ = 0, column_ = 0;
};

// What the round waits for.
enum class Asked { kRip, kPosition, kBoth };

// One query round, from the first answer byte to the end of the swallow.
class QueryRound {
 public:
  QueryRound(Asked asked, bool probeCharset) : asked_(asked), probeCharset_(probeCharset) {}

  // Whether the first answer byte was the expected one (R, ESC, or either).
  bool Run() {
    std::int16_t first = wait_.Next(
        static_cast<std::int16_t>(kTicksPerSecondAskedFor * AnswerLimitSeconds()), kNoDeadline);
    if (first == -1) return false;
    if (!Expected(static_cast<std::uint8_t>(first))) return false;
    start_ = host::NowNanos();
    Take(static_cast<std::uint8_t>(first));
    Swallow();
    if (probeSent_) EraseProbe();
    return true;
  }

  bool rip() const { return rip_; }
  bool utf8() const { return ProbeAnswered() && ProbeColumns() == 1; }

 private:
  bool Expected(std::uint8_t c) const {
    if (asked_ == Asked::kRip) return c == 'R';
    if (asked_ == Asked::kPosition) return c == text::kEsc;
    return c == 'R' || c == text::kEsc;
  }

  void Swallow() {
    std::size_t swallowed = 1;
    for (;;) {
      if (!other_ && Whole() && !comm::PortCharReady()) return;
      // A carrier found down here ends the swallow; the answer counts.
      if (!comm::PortCarrier()) return;
      if (swallowed >= kSwallowMaxBytes) return;
      std::int16_t c = wait_.Next(kSilenceTicks, Deadline());
      if (c == -1) return;
      ++swallowed;
      Take(static_cast<std::uint8_t>(c));
    }
  }

  bool ProbeDone() const { return !probeSent_ || ProbeAnswered(); }
  bool ProbeAnswered() const { return probeReports_ == 2; }
  // Columns the probe's character moved the cursor, from the report before it
  // to the one after; -1 when they are on different rows.
  int ProbeColumns() const {
    if (probeEnd_.row != probeStart_.row) return -1;
    return probeEnd_.column - probeStart_.column;
  }

  bool Whole() const {
    switch (asked_) {
      case Asked::kRip:
        return ripWhole_;
      case Asked::kPosition:
        return position_;
      case Asked::kBoth:
        break;
    }
    if (!position_ || !ProbeDone()) return false;
    if (rip_) return ripWhole_;
    return host::NowNanos() >= positionAt_ + kRipAfterPositionNanos;
  }

  std::int64_t Deadline() const {
    std::int64_t deadline = start_ + kSwallowMaxNanos;
    // A terminal that reported its position has a moment left for the
    // RIPscrip answer, and not a second of silence.
    if (asked_ == Asked::kBoth && !other_ && !rip_ && position_ && ProbeDone())
      deadline = std::min(deadline, positionAt_ + kRipAfterPositionNanos);
    return deadline;
  }

  void Take(std::uint8_t c) {
    switch (parser_.Take(c)) {
      case AnswerParser::Step::kPart:
        break;
      case AnswerParser::Step::kRipStart:
        if (asked_ == Asked::kPosition || rip_) {
          other_ = true;
        } else {
          rip_ = true;
        }
        break;
      case AnswerParser::Step::kRipWhole:
        ripWhole_ = true;
        break;
      case AnswerParser::Step::kPositionStart:
        if (asked_ == Asked::kRip) other_ = true;
        break;
      case AnswerParser::Step::kPositionWhole:
        TakePosition();
        break;
      case AnswerParser::Step::kOther:
        other_ = true;
        break;
    }
  }

  void TakePosition() {
    if (!position_) {
      position_ = true;
      positionAt_ = host::NowNanos();
      // Only the probe's own two reports are compared: the query's erasures
      // have moved the cursor since this one wherever it was not in column 1.
      if (probeCharset_ && asked_ == Asked::kBoth && !rip_) SendProbe();
    } else if (probeSent_ && !ProbeAnswered()) {
      Position& at = probeReports_ == 0 ? probeStart_ : probeEnd_;
      at = {parser_.row(), parser_.column()};
      ++probeReports_;
    } else {
      other_ = true;
    }
  }

  // The probe goes to the caller's line only: the local screen never shows it.
  void SendProbe() {
    probeSent_ = true;
    for (char c : kCharsetProbe) comm::PortWriteChar(static_cast<std::uint8_t>(c));
  }

  // Blanks the cells the probe's character took: one or two, as the answers
  // say; two when they gave none (both are left of where the query began).
  void EraseProbe() {
    int moved = ProbeAnswered() && ProbeColumns() >= 0 ? ProbeColumns() : 2;
    moved = std::clamp(moved, 0, 2);
    for (int i = 0; i < moved; ++i) {
      for (char c : std::string_view("\b \b")) comm::PortWriteChar(static_cast<std::uint8_t>(c));
    }
  }

  Asked asked_;
  bool probeCharset_;
  QueryWait wait_;
  AnswerParser parser_;
  std::int64_t start_ = 0;
  bool other_ = false;  // an answer of another shape or extra bytes: silence ends it
  bool rip_ = false;
  bool ripWhole_ = false;
  bool position_ = false;
  std::int64_t positionAt_ = 0;
  struct Position {
    int row = 0, column = 0;
  };
  bool probeSent_ = false;
  int probeReports_ = 0;  // of the two the probe asks for
  Position probeStart_, probeEnd_;
};

bool AskTerminal(std::string_view query, Asked asked) {
  DiscardWaitingInput();
  comm::DoorWrite(query);
  QueryRound round(asked, false);
  return round.Run();
}

}  // namespace

std::int16_t WaitRemoteChar(std::int16_t seconds) {
  QueryWait wait;
  return wait.Next(static_cast<std::int16_t>(kTicksPerSecondAskedFor * seconds), kNoDeadline);
}

bool DetectAnsi() {
  if (!door::IsRemote()) return true;
  return AskTerminal(kAnsiQuery, Asked::kPosition);
}

bool DetectRip() {
  if (!door::IsRemote()) return false;
  return AskTerminal(kRipQuery, Asked::kRip);
}

TerminalAnswers DetectTerminal(bool probeCharset) {
  TerminalAnswers answers;
  if (!door::IsRemote()) return answers;
  if (!door::Current().session.ansiEnabled) {
    answers.rip = DetectRip();
    return answers;
  }
  DiscardWaitingInput();
  text::Text queries(kRipQuery);
  queries += kAnsiQuery;
  comm::DoorWrite(queries);
  QueryRound round(Asked::kBoth, probeCharset);
  if (!round.Run()) return answers;
  answers.rip = round.rip();
  answers.utf8 = !answers.rip && round.utf8();
  return answers;
}

}  // namespace session

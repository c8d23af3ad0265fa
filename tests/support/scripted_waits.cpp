/*
 * Runs a test's script from inside the waits of the code under test. Timed events run in Pump once
 * the clock reaches them, and Deadline gives the earliest one left; ordered steps run in
 * BeforeWait, at most one per call.
 */
#include "support/scripted_waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "host/clock.h"
#include "support/local_screen.h"

namespace testing_support {

ScriptedWaits::ScriptedWaits() { host::RegisterWaitParticipant(this); }
ScriptedWaits::~ScriptedWaits() { host::UnregisterWaitParticipant(this); }

void ScriptedWaits::At(double seconds, std::function<void()> action) {
  // Seconds on the host clock, not from now: 1.5 becomes 1500000000 nanoseconds.
  events_.push_back({static_cast<std::int64_t>(seconds * 1e9), std::move(action), false});
}

void ScriptedWaits::Add(std::function<void()> step) {
  Add([] { return true; }, std::move(step));
}

void ScriptedWaits::Add(std::function<bool()> when, std::function<void()> step) {
  inOrder_ = true;
  steps_.push_back(Step{std::move(when), std::move(step)});
}

void ScriptedWaits::Pump() {
  std::int64_t now = host::NowNanos();
  for (Event& e : events_) {
    if (!e.done && now >= e.when) {
      // Marked before the action runs, so an action that itself waits does not start it again.
      e.done = true;
      e.action();
    }
  }
  if (!seenAt && !watched_.empty() && ScreenHas(watched_))
    seenAt = static_cast<double>(host::NowNanos()) / 1e9;
}

std::int64_t ScriptedWaits::Deadline() {
  std::int64_t next = host::kNoDeadline;
  for (const Event& e : events_) {
    if (!e.done) next = std::min(next, e.when);
  }
  return next;
}

void ScriptedWaits::BeforeWait() {
  // A timed script alone keeps the test clock's pace, not real time's.
  if (!inOrder_ && !events_.empty()) return;
  // Measured in real time, so a test clock that stands still cannot hide a stuck door.
  if (std::chrono::steady_clock::now() - lastProgress_ > kStuck) {
    ADD_FAILURE() << "the door kept waiting; the script is at " << steps_.size() << " steps left";
    throw std::runtime_error("door stuck waiting");
  }
  if (steps_.empty() || !steps_.front().when()) return;
  Step step = std::move(steps_.front());
  // Taken off before it runs, so a wait inside the step goes on to the next one.
  steps_.pop_front();
  lastProgress_ = std::chrono::steady_clock::now();
  step.run();
}

}  // namespace testing_support

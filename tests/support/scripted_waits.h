// A script the door's waits run, for tests that type, hang up or look while a
// loop of the door goes on. It takes part in every wait (host/host_wait.h) for
// its life. Two kinds of steps:
// - timed: At(seconds, action) runs the action at the pump point where the
//   test clock has reached that moment; the moment is the wait's deadline, so
//   the action ends the wait it falls in, as a key typed or a line dropped
//   would;
// - in order: Add([when,] step) runs the next step the first time the door is
//   about to block with the step's condition true (no condition: the next
//   wait). A door that goes on waiting 10 s of real time without the script
//   moving on is stuck (a chat nobody ends): the test fails instead of
//   hanging. A script of timed steps alone is not held to real time.
// Watch(text) notes in seenAt the test clock's seconds when text first shows
// on the local screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host_wait.h"

namespace testing_support {

class ScriptedWaits : public host::WaitParticipant {
 public:
  ScriptedWaits();
  ~ScriptedWaits() override;
  ScriptedWaits(const ScriptedWaits&) = delete;
  ScriptedWaits& operator=(const ScriptedWaits&) = delete;

  void At(double seconds, std::function<void()> action);
  void Add(std::function<void()> step);
  void Add(std::function<bool()> when, std::function<void()> step);
  // Every step in order has run.
  bool Done() const { return steps_.empty(); }

  void Watch(std::string text) { watched_ = std::move(text); }
  std::optional<double> seenAt;

  static constexpr std::chrono::seconds kStuck{10};

  void Pump() override;
  std::int64_t Deadline() override;
  void BeforeWait() override;

 private:
  struct Event {
    std::int64_t when;
    std::function<void()> action;
    bool done;
  };
  struct Step {
    std::function<bool()> when;
    std::function<void()> run;
  };
  std::vector<Event> events_;
  std::deque<Step> steps_;
  bool inOrder_ = false;  // steps in order were given
  std::chrono::steady_clock::time_point lastProgress_ = std::chrono::steady_clock::now();
  std::string watched_;
};

}  // namespace testing_support

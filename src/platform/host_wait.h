// The door's waits. Every loop of the door that waits for a key, a received
// byte or the next tick ends up here instead of spinning: the parts of the
// stand-in that talk to the host (the sysop's view, the caller's line) take part
// as WaitParticipants. Before blocking each one flushes what it collected (line
// output, the view's drawing); the wait then blocks on their descriptors until
// one is ready or the deadline passes; afterwards each takes in what arrived.
// The participants are registered by the platform pieces that own them.
#pragma once

#include <poll.h>

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

class WaitParticipant {
 public:
  virtual ~WaitParticipant() = default;
  // Called at every pump point: move host bytes in, deliver interrupts.
  // Must not block.
  virtual void Pump() {}
  // Called before blocking: flush collected output, draw the view.
  virtual void BeforeWait() {}
  // Something is already waiting (a key in a queue): the wait returns at once.
  virtual bool HasPending() { return false; }
  // Descriptors whose readiness ends the wait.
  virtual void AddPollFds(std::vector<pollfd>& fds) { (void)fds; }
  // Called after the wait with the descriptors added by this participant.
  virtual void AfterWait(std::span<const pollfd> fds) { (void)fds; }
};

void RegisterWaitParticipant(WaitParticipant* participant);
void UnregisterWaitParticipant(WaitParticipant* participant);

// A pump point that does not wait: every participant's Pump().
void PumpAll();
// Flushes every participant's output without waiting (BeforeWait only).
void FlushAll();

// Blocks until a participant has something (or a descriptor is ready) or the
// monotonic time reaches deadline, then pumps. Returns at once when something
// is already pending.
void WaitForActivity(std::int64_t deadline);
// WaitForActivity with the next BIOS tick as deadline: the longest a polling
// loop of the door may block without changing its observable timing.
void WaitForActivityOrTick();
// Waits until deadline has passed, pumping all the while (a delay).
void SleepUntil(std::int64_t deadline);

}  // namespace platform

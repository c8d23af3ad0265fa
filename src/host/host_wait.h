// The door's waits. Every loop of the door that waits for a key, a received
// byte or the next tick ends up here instead of spinning: the parts of the
// stand-in that talk to the host (the sysop's view, the caller's line) take part
// as WaitParticipants. Before blocking each one flushes what it collected (line
// output, the view's drawing); the wait then blocks on their descriptors until
// one is ready, a participant's own deadline comes or the caller's deadline
// passes: one system call; afterwards each takes in what its ready descriptors
// hold. Outside waits the host is looked at only now and then (LookAtHost), so
// pump points cost no failing reads. The participants are registered by the
// pieces of the stand-in that own them (the machine, the console's view, the
// attach server, the signals): the waits call up into them through this one
// interface.
#pragma once

#include <poll.h>

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace host {

constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();
// Pump points outside waits look at the host at most this often.
constexpr std::int64_t kHostLookNanos = 1'000'000;

class WaitParticipant {
 public:
  virtual ~WaitParticipant() = default;
  // Called at every pump point: move bytes already taken from the host on,
  // deliver interrupts. Must not block; should make no system call.
  virtual void Pump() {}
  // A look at the host outside a wait (reads that may find nothing), at most
  // once every kHostLookNanos of pump points. Must not block.
  virtual void LookAtHost() {}
  // The latest moment at which the participant needs the wait to end (a frame
  // it held back, a modem line only polling sees); kNoDeadline when none.
  virtual std::int64_t Deadline() { return kNoDeadline; }
  // Called before blocking: flush collected output, draw the view.
  virtual void BeforeWait() {}
  // Something is already waiting (a key in a queue): the wait returns at once.
  virtual bool HasPending() { return false; }
  // Descriptors whose readiness ends the wait.
  virtual void AddPollFds(std::vector<pollfd>& fds) { (void)fds; }
  // Called after the wait with the descriptors added by this participant.
  virtual void AfterWait(std::span<const pollfd> fds) { (void)fds; }
};

// Participants take their turn in each step in the order they registered,
// except one registered ahead of the others (the caller's line: a wait flushes
// what the caller is waiting for before it draws the sysop's screen or serves
// an attached sysop).
void RegisterWaitParticipant(WaitParticipant* participant, bool aheadOfOthers = false);
void UnregisterWaitParticipant(WaitParticipant* participant);

// A pump point that does not wait: every participant's Pump(), after a look
// at the host (LookAtHost) when kHostLookNanos passed since the last look or
// wait.
void PumpAll();
// Flushes every participant's output without waiting (BeforeWait only).
void FlushAll();

// Blocks until a participant has something (or a descriptor is ready) or the
// monotonic time reaches deadline (or a participant's own), then pumps.
// Returns at once when something is already pending.
void WaitForActivity(std::int64_t deadline);
// WaitForActivity with the next BIOS tick as deadline: the longest a polling
// loop of the door may block without changing its observable timing.
void WaitForActivityOrTick();
// Waits until deadline has passed, pumping all the while (a delay).
void SleepUntil(std::int64_t deadline);

// For tests: how many times the waits blocked (or polled) since the start.
std::uint64_t WaitCountForTest();

}  // namespace host

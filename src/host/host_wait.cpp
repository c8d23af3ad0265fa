#include "host/host_wait.h"

#include <algorithm>

#include "host/clock.h"
#include "host/host_state.h"

namespace host {
namespace {

// A pump point that finds the clock standing still (a test's clock) still
// looks at the host after this many pumps.
constexpr unsigned kLookEveryPumps = 1024;

WaitState& W() { return Host().waits; }

std::vector<WaitParticipant*>& Participants() { return W().participants; }

bool HostLookDue() {
  std::int64_t now = NowNanos();
  if (++W().pumpsSinceLook < kLookEveryPumps && now - W().lastLook < kHostLookNanos) return false;
  W().pumpsSinceLook = 0;
  W().lastLook = now;
  return true;
}

void NoteWaited() {
  ++W().waitCount;
  W().pumpsSinceLook = 0;
  W().lastLook = NowNanos();
}

}  // namespace

void RegisterWaitParticipant(WaitParticipant* participant, bool aheadOfOthers) {
  auto& list = Participants();
  if (std::find(list.begin(), list.end(), participant) != list.end()) return;
  if (aheadOfOthers) {
    list.insert(list.begin(), participant);
  } else {
    list.push_back(participant);
  }
}

void UnregisterWaitParticipant(WaitParticipant* participant) {
  auto& list = Participants();
  list.erase(std::remove(list.begin(), list.end(), participant), list.end());
}

void PumpAll() {
  // A copy: a participant may unregister itself while pumping.
  std::vector<WaitParticipant*> list = Participants();
  if (HostLookDue()) {
    for (WaitParticipant* p : list) p->LookAtHost();
  }
  for (WaitParticipant* p : list) p->Pump();
}

void FlushAll() {
  std::vector<WaitParticipant*> list = Participants();
  for (WaitParticipant* p : list) p->BeforeWait();
}

void WaitForActivity(std::int64_t deadline) {
  std::vector<WaitParticipant*> list = Participants();
  for (WaitParticipant* p : list) p->Pump();
  for (WaitParticipant* p : list) p->BeforeWait();
  bool pending = false;
  for (WaitParticipant* p : list) pending = pending || p->HasPending();

  std::vector<pollfd> fds;
  std::vector<std::size_t> firsts;
  for (WaitParticipant* p : list) {
    firsts.push_back(fds.size());
    p->AddPollFds(fds);
  }
  firsts.push_back(fds.size());
  if (pending) {
    if (!fds.empty()) poll(fds.data(), fds.size(), 0);
  } else {
    for (WaitParticipant* p : list) deadline = std::min(deadline, p->Deadline());
    GetClock().Wait(fds, deadline);
  }
  // The poll looked at every descriptor: no pump point needs to for a while.
  NoteWaited();
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::span<const pollfd> mine(fds.data() + firsts[i], firsts[i + 1] - firsts[i]);
    list[i]->AfterWait(mine);
  }
  for (WaitParticipant* p : list) p->Pump();
}

void WaitForActivityOrTick() { WaitForActivity(NextTickNanos()); }

void SleepUntil(std::int64_t deadline) {
  while (NowNanos() < deadline) {
    // Pending keys must not turn a delay into a spin: wait on the clock alone
    // when something is pending, else on the descriptors too.
    std::vector<WaitParticipant*> list = Participants();
    bool pending = false;
    for (WaitParticipant* p : list) pending = pending || p->HasPending();
    if (pending) {
      for (WaitParticipant* p : list) p->Pump();
      for (WaitParticipant* p : list) p->BeforeWait();
      std::vector<pollfd> none;
      GetClock().Wait(none, std::min(deadline, NextTickNanos()));
    } else {
      WaitForActivity(deadline);
    }
  }
}

std::uint64_t WaitCountForTest() { return W().waitCount; }

}  // namespace host

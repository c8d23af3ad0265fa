#include "support/fresh_machine.h"

#include <vector>

#include "attach/attach_server.h"
#include "console/console.h"
#include "console/console_state.h"
#include "host/host_state.h"

namespace testing_support {
namespace {

// The test's Machine; none between tests. A plain pointer: a fuzz target's
// last Machine is never taken down, since at exit the statics of the door's
// code may be gone before it.
Machine* machine = nullptr;

}  // namespace

void FreshMachine() {
  // The test's own clock, file system and wait participants (a
  // ScopedTestClock, a failing file system, scripted waits, fake peers) belong
  // to the test, not to the machine: the new one keeps them.
  host::Clock* clock = nullptr;
  host::FileSystem* files = nullptr;
  std::vector<host::WaitParticipant*> participants;
  if (machine != nullptr) {
    // The attach server leaves the waits before they are carried over: it
    // lives outside the Machine's own bytes but goes with it.
    attach::AttachServerStop();
    console::ConsoleStop();
    clock = machine->host.clock.installed;
    files = machine->host.dosFiles.installed;
    auto* from = reinterpret_cast<const char*>(machine);
    for (host::WaitParticipant* p : machine->host.waits.participants) {
      auto* at = reinterpret_cast<const char*>(p);
      if (at < from || at >= from + sizeof(Machine)) participants.push_back(p);
    }
  }
  EndMachine();
  machine = new Machine;
  machine->console.started = true;
  if (clock != nullptr) host::SetClock(clock);
  if (files != nullptr) host::SetFileSystem(files);
  for (host::WaitParticipant* p : participants) host::RegisterWaitParticipant(p);
}

void EndMachine() {
  if (machine == nullptr) return;
  console::ConsoleStop();
  delete machine;
  machine = nullptr;
}

Machine& TestMachine() { return *machine; }

}  // namespace testing_support

#include "support/fresh_machine.h"

#include "console/console.h"
#include "console/console_state.h"

namespace testing_support {
namespace {

// The test's Machine; none between tests. A plain pointer: a fuzz target's
// last Machine is never taken down, since at exit the statics of the door's
// code may be gone before it.
Machine* machine = nullptr;

}  // namespace

void FreshMachine() {
  EndMachine();
  machine = new Machine;
  machine->console.started = true;
}

void EndMachine() {
  if (machine == nullptr) return;
  console::ConsoleStop();
  delete machine;
  machine = nullptr;
}

Machine& TestMachine() { return *machine; }

}  // namespace testing_support

#include "support/fresh_machine.h"

#include <memory>

#include "console/console.h"
#include "console/console_state.h"

namespace testing_support {
namespace {

// The test's Machine; none between tests.
std::unique_ptr<Machine> machine;

}  // namespace

void FreshMachine() {
  EndMachine();
  machine = std::make_unique<Machine>();
  machine->console.started = true;
}

void EndMachine() {
  if (machine == nullptr) return;
  console::ConsoleStop();
  machine.reset();
}

Machine& TestMachine() { return *machine; }

}  // namespace testing_support

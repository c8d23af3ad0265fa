// The stand-in's state for tests: the Machine of the test in use, built by
// FreshState (or again by FreshMachine, for a second start within a test). A
// new Machine is the program-start state, with one difference for tests: its
// console counts as started, headless, so that a ConsoleStart in the code
// under test never takes over the terminal the tests run on. It needs no test
// framework.
#pragma once

#include "machine.h"

namespace testing_support {

// Takes down the Machine in use, if any, as the end of the program would (the
// console stopped, its kept reports written), and builds a new one, which
// keeps the test's own clock, file system and wait participants.
void FreshMachine();
// Takes down the Machine in use, leaving none.
void EndMachine();
// The Machine in use.
Machine& TestMachine();

}  // namespace testing_support

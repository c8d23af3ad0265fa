// Puts the whole door back at its program-start state between tests: the
// console, the exit procedure, the session record and command line, the port,
// the multitasker, the status area, the screen copies, the viewer, the user
// file and the user base.
#pragma once

namespace testing_support {

void ResetDoorState();

}  // namespace testing_support

// Puts every module of the door back at its program-start state: the machine
// (UARTs, host lines, interrupt controllers, vectors), noted signals and
// hang-ups, the console, the exit procedure, the session record and command
// line, the port, the multitasker, the local ANSI interpreter, the status area,
// the chat flag, the screen copies, the viewer, the user file and the user
// base. The one list of them, used by the unit-test fixtures and the fuzz
// targets alike (it needs no test framework).
#pragma once

namespace testing_support {

void ResetDoorState();

// The caller has just logged on: logonTime is the clock's now and no key has
// been read, so the time limit and the inactivity limit are whole periods away.
void LogOnNow();

}  // namespace testing_support

// Starting another program from the door and waiting for its end: the command
// interpreter of the drop to DOS. The program runs on the sysop's terminal in
// its normal mode (the console's full-screen view steps aside and comes back
// afterwards) while the door's waits go on pumping the caller's line, so what
// the caller sends meanwhile collects in the receive buffer.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/console.h"

namespace platform {

// The command interpreter: the program named by COMSPEC, else by SHELL (the
// host's own name for it); empty when neither names one.
std::string CommandInterpreter();

// Starts program with an empty command line in the foreground of the
// terminal of the sysop whose key (from source) asked for it, the door's own
// or an attached sysop's (AttachShellPlace), and waits until it ends. Returns
// false when it could not be started. Nothing of the program's exit status is
// kept: the door does not examine it.
bool RunProgramAndWait(const std::string& program, KeySource source = KeySource::kLocal);

// Waits for the child pid to end while the door's waits go on.
void WaitForProgram(pid_t pid);
// Hangs up the child's process group, gives it a second, then kills it, and
// reaps the child.
void EndProgram(pid_t pid);

}  // namespace platform

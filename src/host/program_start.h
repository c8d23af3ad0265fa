// Starting another program from the door and waiting for its end: the command
// interpreter of the drop to DOS. The program runs in the foreground of the
// door's terminal while the door's waits go on pumping the caller's line, so
// what the caller sends meanwhile collects in the receive buffer. Which
// sysop's terminal it runs on, and the view stepping aside for it, are the
// attach room's (attach/sysop_shell.h).
#pragma once

#include <sys/types.h>

#include <string>

namespace host {

// The command interpreter: the program named by COMSPEC, else by SHELL (the
// host's own name for it); empty when neither names one.
std::string CommandInterpreter();

// The executable file program names: itself when it has a slash, else the
// first match along PATH, as a shell looks it up; empty when there is none.
std::string ResolveProgram(const std::string& program);

// Starts program (looked up by ResolveProgram) with an empty command line in
// the foreground of the door's terminal and waits until it ends. Returns
// false when it could not be started. Nothing of the program's exit status is
// kept: the door does not examine it.
bool RunProgramAndWait(const std::string& program);
// The same for a path ResolveProgram gave, started as argv0.
bool RunResolvedProgramAndWait(const std::string& path, const std::string& argv0);

// Waits for the child pid to end while the door's waits go on.
void WaitForProgram(pid_t pid);
// Hangs up the child's process group, gives it a second, then kills it, and
// reaps the child.
void EndProgram(pid_t pid);

}  // namespace host

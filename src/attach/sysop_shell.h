// The sysop's shell: it runs on the terminal of the sysop whose key asked for
// it, the door's own (the console's view steps aside meanwhile and comes back
// afterwards) or an attached sysop's (AttachShellPlace). No state of its own.
#pragma once

#include <string>

#include "console/console.h"

namespace attach {

// Starts program with an empty command line where AttachShellPlace puts a
// key from source, and waits until it ends. False when it could not be
// started or runs nowhere.
bool RunSysopShell(const std::string& program,
                   console::KeySource source = console::KeySource::kLocal);

}  // namespace attach

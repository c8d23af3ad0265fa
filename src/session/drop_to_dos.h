// The sysop's drop to DOS: the caller is told, the screen, cursor, colour and
// current directory are saved, the command interpreter runs on the terminal
// of the sysop who pressed the key (the door's own or an attached one), and
// everything comes back, the caller's screen repainted from the
// saved copy. The copy is the Door's screen record's shellCopy.
#pragma once

#include "session/screen_copy.h"

namespace session {

// Runs the command interpreter (COMSPEC, else SHELL) and waits for it while
// the caller's keys collect in the receive buffer. A door directory that
// cannot be made current again afterwards ends the door with the DOS error.
void DropToDos();

}  // namespace session

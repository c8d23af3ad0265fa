// The sysop's drop to DOS: the screen is saved, a command interpreter runs,
// and the caller's screen comes back as it was.
#pragma once

namespace session {

void DropToDos();

}  // namespace session

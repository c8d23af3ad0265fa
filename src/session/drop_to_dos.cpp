#include "session/drop_to_dos.h"

namespace session {

// Returns at once until the shell lands.
void DropToDos() {}

}  // namespace session

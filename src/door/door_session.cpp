#include "door/door_session.h"

namespace door {

DoorSession doorSession;

bool IsRemote() { return doorSession.baudRate != 0; }

int NodeNumber() {
  if (doorSession.commandLineNode > 0) return doorSession.commandLineNode;
  if (doorSession.dropNode > 0) return doorSession.dropNode;
  return 1;
}

void ResetDoorSession() { doorSession = DoorSession{}; }

}  // namespace door

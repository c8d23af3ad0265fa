#include "door/door_session.h"

namespace door {

DoorSession doorSession;

void ResetDoorSession() { doorSession = DoorSession{}; }

}  // namespace door

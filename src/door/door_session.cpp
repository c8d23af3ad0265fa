/*
 * Works out the caller's place and node from the current session at each call, caching nothing.
 */
#include "door/door_session.h"

#include "door/door.h"

namespace door {

bool IsRemote() { return Current().session.baudRate != 0; }

int NodeNumber() {
  // Zero or below counts as not given: --node 0 with drop node 5 yields 5.
  if (Current().session.commandLineNode > 0) return Current().session.commandLineNode;
  if (Current().session.dropNode > 0) return Current().session.dropNode;
  return 1;
}

}  // namespace door

#include "door/door.h"

#include <cstdio>
#include <cstdlib>

namespace door {
namespace {

// The one pointer outside the Door: which Door is in use.
Door* current = nullptr;

}  // namespace

Door& Current() {
  if (current == nullptr) {
    // A use of the door's state with no Door built is the program's own
    // fault: end at once rather than read a state nobody owns.
    std::fputs("ganvix: no door state\n", stderr);
    std::abort();
  }
  return *current;
}

CurrentDoor::CurrentDoor(Door& door) : previous_(current) { current = &door; }

CurrentDoor::~CurrentDoor() { current = previous_; }

}  // namespace door

// The user base room reaches its state through this one function, so that it
// includes nothing of the door.
userfile::UserBaseState& userfile::UserBaseInUse() { return door::Current().users; }

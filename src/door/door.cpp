#include "door/door.h"

#include <cstdio>
#include <cstdlib>

namespace door {

// A use of the door's state with no Door built is the program's own fault:
// end at once rather than read a state nobody owns.
void internal::NoDoor() noexcept {
  std::fputs("ganvix: no door state\n", stderr);
  std::abort();
}

CurrentDoor::CurrentDoor(Door& door) : previous_(internal::current) { internal::current = &door; }

CurrentDoor::~CurrentDoor() { internal::current = previous_; }

}  // namespace door

// The user base room reaches its state through this one function, so that it
// includes nothing of the door.
userfile::UserBaseState& userfile::UserBaseInUse() { return door::Current().users; }

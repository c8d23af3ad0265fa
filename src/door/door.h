// The door's state, all of it: one Door with a named record per concern (the
// session record, start-up's own, and so on), built once by main and afresh
// for every test. Code reaches the one in use through Current(); the records'
// rules live with the modules that read and write them.
#pragma once

#include <string_view>
#include <vector>

#include "door/door_session.h"

namespace door {

// Door start-up's own: the command line's positional arguments (views into
// argv, which lives as long as the program) and whether start-up got through
// to the caller's session, so that the shutdown reports its end.
struct StartUpState {
  std::vector<std::string_view> arguments;
  bool sessionBegan = false;
};

struct Door {
  DoorSession session;
  StartUpState startUp;
};

// The Door in use: the one a CurrentDoor made current. There is always one
// while the door runs (main's) and while a test runs (the test's own).
Door& Current();

// Makes a Door the one Current() returns for as long as this lives, and puts
// back the one before it after.
class CurrentDoor {
 public:
  explicit CurrentDoor(Door& door);
  ~CurrentDoor();
  CurrentDoor(const CurrentDoor&) = delete;
  CurrentDoor& operator=(const CurrentDoor&) = delete;

 private:
  Door* previous_;
};

}  // namespace door

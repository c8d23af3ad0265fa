// A fresh door for every test: a new Door made current, and the stand-in (the
// machine, host lines, signals, console, attach server, exit procedure, DOS
// files) put back at its program-start state. The unit-test programs' own main
// builds one around every test; the fuzz targets build one per input. It
// needs no test framework.
#pragma once

#include <memory>

#include "door/door.h"

namespace testing_support {

class FreshState {
 public:
  FreshState();
  ~FreshState();
  FreshState(const FreshState&) = delete;
  FreshState& operator=(const FreshState&) = delete;

 private:
  std::unique_ptr<door::Door> door_;
  door::CurrentDoor current_;
};

// Within one test, a second start: the Door in use replaced by a new one and
// the stand-in back at its program-start state.
void StartAfresh();

// The caller has just logged on: logonTime is the clock's now and no key has
// been read, so the time limit and the inactivity limit are whole periods away.
void LogOnNow();

}  // namespace testing_support

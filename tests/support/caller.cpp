/*
 * Takes the caller's fields out of the current session and prints them on one line.
 */
#include "support/caller.h"

#include "door/door.h"

namespace testing_support {

std::ostream& operator<<(std::ostream& os, const Caller& c) {
  return os << "{COM" << c.comPort << ", " << c.baudRate << " bit/s, '" << c.userName
            << "', security " << c.securityLevel << ", " << c.timeLimit << " min, ansi "
            << c.ansiEnabled << "}";
}

Caller SessionCaller() {
  const door::DoorSession& s = door::Current().session;
  // Filled by position, so this order must follow Caller's fields; swapped neighbours of the same
  // type would still compile.
  return {s.comPort, s.baudRate, s.userName.str(), s.securityLevel, s.timeLimit, s.ansiEnabled};
}

}  // namespace testing_support

/*
 * Ties a current Door and a test Machine to one object's life, and lets a test restart both
 * midway.
 */
#include "support/fresh_state.h"

#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/dos_file.h"
#include "host/halt.h"
#include "host/host_line.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "support/fresh_machine.h"

namespace testing_support {

FreshState::FreshState() : door_(std::make_unique<door::Door>()), current_(*door_) {
  FreshMachine();
}

FreshState::~FreshState() { EndMachine(); }

void StartAfresh() {
  FreshMachine();
  // Assigned into the Door already current, so the door_ and current_ of FreshState stay valid.
  door::Current() = door::Door{};
}

void LogOnNow() {
  host::DosTime now = host::GetDosTime();
  door::Current().session.logonTime = door::LogonTime{now.hour, now.minute, now.second};
  door::Current().input = door::InputState{};
}

}  // namespace testing_support

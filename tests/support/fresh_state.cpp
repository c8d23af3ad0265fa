#include "support/fresh_state.h"

#include "app/viewer.h"
#include "attach/attach_server.h"
#include "comm/caller_charset.h"
#include "console/console.h"
#include "door/door.h"
#include "door/door_startup.h"
#include "host/clock.h"
#include "host/dos_file.h"
#include "host/halt.h"
#include "host/host_line.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "session/caller_keys.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace testing_support {

namespace {

void ResetStandIn() {
  pc::ResetMachineForTest();
  host::ResetSignalsForTest();
  host::ResetStdioHangUpForTest();
  host::ResetChosenLinesForTest();
  attach::ResetAttachServerForTest();
  console::ResetConsoleForTest();
  host::ResetHaltState();
  host::ResetDosFilesForTest();
}

// The door's modules that still keep state of their own.
void ResetModules() {
  comm::ResetCallerCharsetForTest();
  session::ResetCallerKeysForTest();
}

}  // namespace

FreshState::FreshState() : door_(std::make_unique<door::Door>()), current_(*door_) {
  ResetStandIn();
  ResetModules();
}

FreshState::~FreshState() {
  ResetStandIn();
  ResetModules();
}

void StartAfresh() {
  ResetStandIn();
  door::Current() = door::Door{};
  ResetModules();
}

void LogOnNow() {
  host::DosTime now = host::GetDosTime();
  door::Current().session.logonTime = door::LogonTime{now.hour, now.minute, now.second};
  door::Current().input = door::InputState{};
}

}  // namespace testing_support

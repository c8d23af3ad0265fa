/*
 * Clears what one test could leave behind for the next by calling the modules' own reset functions
 * in turn. State that a module adds must be cleared by one of these calls, or tests begin to
 * depend on their order. LogOnNow belongs after ResetDoorState, which would wipe the logon time it
 * sets.
 */
#include "support/door_state.h"

#include "app/viewer.h"
#include "comm/caller_charset.h"
#include "comm/door_output.h"
#include "comm/local_ansi.h"
#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "door/door_session.h"
#include "door/door_startup.h"
#include "platform/attach_server.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/halt.h"
#include "platform/host_line.h"
#include "platform/machine.h"
#include "platform/signals.h"
#include "session/caller_keys.h"
#include "session/input.h"
#include "session/screen_copy.h"
#include "session/status_line.h"
#include "session/sysop_chat.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace testing_support {

void ResetDoorState() {
  platform::ResetMachineForTest();
  platform::ResetSignalsForTest();
  platform::ResetStdioHangUpForTest();
  platform::ResetChosenLinesForTest();
  platform::ResetAttachServerForTest();
  platform::ResetConsoleForTest();
  platform::ResetHaltState();
  platform::ResetDosFilesForTest();
  door::ResetDoorSession();
  door::SetCommandLine(0, nullptr);
  comm::ResetPortState();
  comm::ResetMultitasker();
  comm::ResetLocalAnsiForTest();
  comm::ResetCallerCharsetForTest();
  comm::ResetDoorOutputForTest();
  session::ResetStatusLineForTest();
  // A plain variable with no reset function of its own here, so it is set directly.
  session::chatActive = false;
  session::ResetInputForTest();
  session::ResetCallerKeysForTest();
  session::ResetScreenCopyForTest();
  app::ResetViewerForTest();
  userfile::ResetUsersFileForTest();
  userfile::ResetUserBaseForTest();
}

void LogOnNow() {
  // Read once, so that hour, minute and second belong to the same moment even when the clock ticks
  // over.
  platform::DosTime now = platform::GetDosTime();
  door::doorSession.logonTime = door::LogonTime{now.hour, now.minute, now.second};
  session::ResetInputForTest();
}

}  // namespace testing_support

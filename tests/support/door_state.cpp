#include "support/door_state.h"

#include "app/viewer.h"
#include "comm/multitasker.h"
#include "comm/uart_driver.h"
#include "door/door_session.h"
#include "door/door_startup.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "session/screen_copy.h"
#include "session/status_line.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace testing_support {

void ResetDoorState() {
  platform::ResetConsoleForTest();
  platform::ResetHaltState();
  door::ResetDoorSession();
  door::SetCommandLine(0, nullptr);
  comm::ResetPortState();
  comm::ResetMultitasker();
  session::ResetStatusLineForTest();
  session::ResetScreenCopyForTest();
  app::ResetViewerForTest();
  userfile::ResetUsersFileForTest();
  userfile::ResetUserBaseForTest();
}

}  // namespace testing_support

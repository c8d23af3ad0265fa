// Ganvix: a board starts it for one caller. The descriptors the board handed
// over are noted first, before the door opens any of its own; the door layer
// then reads the configuration and the drop file, chooses the caller's line and
// brings the console up (with a view on the sysop's terminal unless the caller
// is on the door's standard input and output); then the viewer runs.
#include "app/viewer.h"
#include "door/door_startup.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/host_line.h"
#include "platform/signals.h"

namespace {

int RunDoor(int argc, char** argv) {
  door::DoorStartup(argc, argv);
  app::ViewerMain();
}

}  // namespace

int main(int argc, char** argv) {
  platform::NoteInheritedDescriptors();
  platform::ConsoleHoldReports();
  platform::InstallSignalHandlers();
  int code = platform::RunProgram(RunDoor, argc, argv);
  platform::ConsoleStop();
  return code;
}

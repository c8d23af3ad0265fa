// Ganvix: a board starts it for one caller. The descriptors the board handed
// over are noted first, before the door opens any of its own; the door layer
// then reads the configuration and the drop file, chooses the caller's line and
// brings the console up (with a view on the sysop's terminal unless the caller
// is on the door's standard input and output); then the viewer runs.
#include <cstring>

#include "app/viewer.h"
#include "door/door_startup.h"
#include "platform/attach_client.h"
#include "platform/attach_server.h"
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
  if (argc == 2 && std::strcmp(argv[1], "--nodes") == 0) return platform::ListNodes();
  if (argc == 3 && std::strcmp(argv[1], "--attach") == 0)
    return platform::AttachToNode(argv[2], true);
  if (argc == 3 && std::strcmp(argv[1], "--watch") == 0)
    return platform::AttachToNode(argv[2], false);
  platform::NoteInheritedDescriptors();
  platform::ConsoleHoldReports();
  platform::InstallSignalHandlers();
  int code = platform::RunProgram(RunDoor, argc, argv);
  platform::AttachServerStop();
  platform::ConsoleStop();
  return code;
}

// Ganvix: a board starts it for one caller. The console comes up first (with a
// view on the sysop's terminal unless the caller's line is our own stdio or no
// terminal is attached), then the door layer, then the viewer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/viewer.h"
#include "door/door_startup.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/signals.h"

namespace {

// A caller on our own standard input and output leaves no terminal for a view.
bool CallerLineIsStdio() {
  for (int port = 1; port <= 4; ++port) {
    std::string name = "GANVIX_COM" + std::to_string(port);
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && std::strcmp(value, "stdio") == 0) return true;
  }
  return false;
}

int RunDoor(int argc, char** argv) {
  door::DoorStartup(argc, argv);
  app::ViewerMain();
}

}  // namespace

int main(int argc, char** argv) {
  platform::ConsoleStart(CallerLineIsStdio());
  platform::InstallSignalHandlers();
  int code = platform::RunProgram(RunDoor, argc, argv);
  platform::ConsoleStop();
  return code;
}

#include "session/drop_to_dos.h"

#include <string>

#include "comm/door_output.h"
#include "platform/attach_server.h"
#include "platform/console.h"
#include "platform/dos_dir.h"
#include "platform/halt.h"
#include "platform/program_start.h"

namespace session {

ScreenCopy shellScreenCopy{};

void DropToDos() {
  // The shell goes to the terminal of the sysop whose key this was.
  platform::KeySource source = platform::LastKeySource();
  int column = platform::WhereX();
  int row = platform::WhereY();
  std::int16_t foreground = comm::DoorGetForeground();
  std::int16_t background = comm::DoorGetBackground();
  SaveScreen(1, 1, platform::kScreenColumns, platform::kScreenRows, shellScreenCopy.data());

  comm::DoorSetColor(14, 0);
  comm::DoorWriteLn("");
  comm::DoorWriteLn("Your sysop has dropped to DOS.....");

  // A directory that cannot be read now cannot be made current again either;
  // the failure shows below, when the door tries.
  std::string directory;
  platform::DosGetCurrentDirectory(&directory);

  platform::textAttr = 7;
  platform::ClrScr();
  platform::ConsoleWrite("Type EXIT to return to the door.....\r\n");

  // Whether the interpreter ran is not examined: without one the door simply
  // comes back at once.
  std::string before = platform::AttachActivity();
  platform::AttachNoteActivity("shell");
  platform::RunProgramAndWait(platform::CommandInterpreter(), source);
  platform::AttachNoteActivity(before);

  int error = platform::DosSetCurrentDirectory(directory);
  if (error != platform::kDosOk) platform::RunError(error);

  RestoreScreen(1, 1, platform::kScreenColumns, platform::kScreenRows, shellScreenCopy.data());
  platform::GotoXY(column, row);
  comm::DoorSetColor(foreground, background);
  comm::DoorClearScreen();
  RepaintScreen(shellScreenCopy);
  comm::DoorSetColor(foreground, background);
  comm::DoorWrite(" \b");
  comm::DoorGotoXY(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row));
}

}  // namespace session

#include "session/drop_to_dos.h"

#include <string>

#include "attach/attach_server.h"
#include "attach/sysop_shell.h"
#include "comm/door_output.h"
#include "console/console.h"
#include "door/door.h"
#include "host/dos_dir.h"
#include "host/halt.h"
#include "host/program_start.h"

namespace session {

void DropToDos() {
  // The shell goes to the terminal of the sysop whose key this was.
  console::KeySource source = console::LastKeySource();
  int column = console::WhereX();
  int row = console::WhereY();
  std::int16_t foreground = comm::DoorGetForeground();
  std::int16_t background = comm::DoorGetBackground();
  SaveScreen(1, 1, console::kScreenColumns, console::kScreenRows,
             door::Current().screen.shellCopy.data());

  comm::DoorSetColor(14, 0);
  comm::DoorWriteLn("");
  comm::DoorWriteLn("Your sysop has dropped to DOS.....");

  // A directory that cannot be read now cannot be made current again either;
  // the failure shows below, when the door tries.
  std::string directory;
  host::DosGetCurrentDirectory(&directory);

  console::textAttr = 7;
  console::ClrScr();
  console::ConsoleWrite("Type EXIT to return to the door.....\r\n");

  // Whether the interpreter ran is not examined: without one the door simply
  // comes back at once.
  std::string before = attach::AttachActivity();
  attach::AttachNoteActivity("shell");
  attach::RunSysopShell(host::CommandInterpreter(), source);
  attach::AttachNoteActivity(before);

  int error = host::DosSetCurrentDirectory(directory);
  if (error != host::kDosOk) console::RunError(error);

  RestoreScreen(1, 1, console::kScreenColumns, console::kScreenRows,
                door::Current().screen.shellCopy.data());
  console::GotoXY(column, row);
  comm::DoorSetColor(foreground, background);
  comm::DoorClearScreen();
  RepaintScreen(door::Current().screen.shellCopy);
  comm::DoorSetColor(foreground, background);
  comm::DoorWrite(" \b");
  comm::DoorGotoXY(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row));
}

}  // namespace session

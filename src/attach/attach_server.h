// The door's end of the attach socket: a wait participant that accepts sysop
// clients on another terminal, sends them the console's cells as they change
// and takes one client's keys as keys of the door's own keyboard. It owns the
// socket, the clients and what the door told it about the session. Nothing a
// client sends reaches the caller except through the door's sysop functions,
// and no client can hold the door up: sockets never block, output is bounded.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "console/console.h"

namespace attach {

// Starts listening as node<node>.sock (node > 0) or pid<PID>.sock in the run
// directory. A live door already on the node's name leaves this one the pid
// name; a stale socket (nobody listening) is replaced. Problems go to the
// diagnostics and leave the door unwatched. Calling it again with another
// node moves the socket to that name.
void AttachServerStart(int node);
// Sends attached clients the last screen and the ending line, closes them and
// removes the socket. Idempotent; also run at exit.
void AttachServerStop();
// Async-signal-safe: removes the socket file (crash handlers).
void AttachServerRemoveSocketFromSignal();
// The socket's path, empty when not listening.
std::string AttachSocketPath();

// What the door tells the server for the node list and the end.
void AttachNoteCaller(std::string_view cp437Name, int minutesUsed, int minutesLeft);
// The caller's screen, columns by rows, for the node list.
void AttachNoteCallerScreen(int rows, int columns);
void AttachNoteActivity(std::string_view activity);  // "menu", "listing", ...
std::string AttachActivity();
void AttachNoteEndingLine(std::string_view utf8Line);
// The console rang its bell.
void AttachBell();

// Whether a sysop at the keys is attached.
bool AttachKeysHeld();

// Where the sysop's shell runs: on the terminal of the sysop whose key asked
// for it. A key from the attached sysop runs it there, even when the door
// also has a view; one from the door's own keyboard on the door's terminal,
// unless the door has no view and a sysop is attached (nothing else can
// type then). A key whose attached sysop has gone since runs nothing: the
// door's own terminal may be one nobody reads, or the caller's.
enum class ShellPlace { kDoorTerminal, kAttachedTerminal, kNowhere };
ShellPlace ChooseShellPlace(console::KeySource source, bool headless, bool keysHeld);
ShellPlace AttachShellPlace(console::KeySource source);
// Runs path (argv[0] argv0) on a pseudo-terminal whose screen and keyboard
// are the attached sysop's terminal, in the door's working directory, and
// waits for its end pumping the door's waits. If the sysop's client goes away
// meanwhile the program is hung up. False when it could not be started.
bool AttachRunProgramAndWait(const std::string& path, const std::string& argv0);

// For tests: how the server sees itself.
int AttachClientCountForTest();

}  // namespace attach

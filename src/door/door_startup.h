// Brings the door layer up before the viewer runs (configuration and drop
// file, the serial port, the logon time, the local screen layout) and takes it
// down again on every end of the program through the exit procedure. It keeps
// the command line for the viewer's second reading of the configuration file.
#pragma once

#include <string>
#include <string_view>

#include "door/command_line.h"

namespace door {

// Runs once, first of all after the console is up, with the command line main
// parsed. Every failure inside it ends the program (exit code 0, with a
// start-up message).
void DoorStartup(const CommandLine& commandLine);

// The exit procedure: reports how the session ended (one line to the board's
// log through the diagnostics when headless; with a view, the ending's text
// once more after the terminal is restored), restores the caller's colour
// while the port is open (as far as the line takes it at once), closes the
// port and blanks the status area. Registered by DoorStartup.
void DoorShutdown();

// The session's ending as one line for the board's log: caller, node, how it
// ended, minutes used. UTF-8.
std::string SessionEndingLine();

// The positional arguments DoorStartup was given (without the program's name
// and the --drop and --node options): how many, and argument index (from 1),
// "" past the end.
int CommandLineArgumentCount();
std::string_view CommandLineArgument(int index);

// Keeps the command line's positional arguments for the accessors above;
// DoorStartup calls it first, tests call it directly.
void SetCommandLine(const CommandLine& commandLine);

}  // namespace door

// Brings the door layer up before the viewer runs (configuration and drop
// file, the serial port, the logon time, the local screen layout) and takes it
// down again on every end of the program through the exit procedure.
#pragma once

namespace door {

// Runs once, first of all after the console is up. Every failure inside it
// ends the program (exit code 0, with a start-up message).
void DoorStartup();

// The exit procedure: restores the caller's colour while the port is open,
// closes the port and blanks the status area. Registered by DoorStartup.
void DoorShutdown();

}  // namespace door

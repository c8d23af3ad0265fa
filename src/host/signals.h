// The signals the door answers: SIGTERM, and every other signal whose default
// ends the process (SIGINT, SIGUSR1, SIGALRM, SIGXCPU, the real-time ones...),
// end it through the shutdown with exit code 0, as the sysop's F9 does; SIGHUP
// is the caller hanging up when a line is stdio, else the same as SIGTERM;
// SIGPIPE is ignored (a vanished peer shows as a hang-up instead). SIGQUIT and
// the crashes put every terminal back and then take their default action (a
// core dump). The handlers only note the signal; the next pump point acts on
// it. This module owns the notes. The crash handler's one call upward, to
// put back the terminals of the machine and the console and to remove the
// attach socket, goes through the cleanup main registers once.
#pragma once

namespace host {

// Installs the handlers and joins the door's waits, so a signal also ends a
// wait at once; a crash or SIGQUIT puts every terminal back before the
// handler that was there before runs. main calls it once at start, after the
// console.
void InstallSignalHandlers();

// The async-signal-safe work of a crash or SIGQUIT before the previous
// handler has the signal: the owners of the terminals and of the attach
// socket are above this room, so main names it once at start (nullptr: none).
using FatalSignalCleanup = void (*)();
void SetFatalSignalCleanup(FatalSignalCleanup cleanup);

// Acts on a noted signal: halts with exit code 0 for an ending signal (and
// SIGHUP without a stdio line), hangs up the stdio line for SIGHUP. Called by the
// pump points; does nothing when no signal is noted.
void ServicePendingSignals();
// The same for the pump points: a look at the handlers' note, and the call
// only when it is set.
void ServicePendingSignalsIfAny();
// Whether a signal is noted that the next pump point will act on: a look at
// the notes and nothing else, for work that cannot reach a pump point for a
// while (a database statement), so that it can stop and let the door act.
bool SignalPending();

// For tests: as if the signal had arrived (the handler's own work).
void NoteSignalForTest(int signalNumber);

}  // namespace host

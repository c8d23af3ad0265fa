// The sysop's end of the attach socket: `ganvix --nodes`, `--attach` and
// `--watch`. An attached client is a second view of a door's console: the
// cells it receives go into this process's own console and are drawn there by
// the same view, and the keys typed there go to the door as keys of its own
// keyboard. State lives in the running client only.
#pragma once

#include <cstdint>
#include <string>

namespace attach {

// The key that lets go of a door: Ctrl-].
constexpr std::uint8_t kDetachKey = 0x1D;

// Lists the live doors in the run directories (as root every user's) on
// standard output, a door that takes no more clients as busy; removes the
// socket files nobody listens on and says so. A run directory that cannot be
// read is named on standard error with the reason. Returns the exit code: 0,
// also when there are none; 1 when some run directory could not be read.
int ListNodes();

// Shows the door named by target (a node number, pid<PID> or a socket path;
// as root a node or pid is looked for in every user's run directory)
// on this terminal until the door ends or the sysop presses Ctrl-]; with keys,
// what is typed here reaches the door as its own keyboard's keys. Returns the
// exit code: 0 when the door ended or the sysop let go, 1 when the door cannot
// be reached or refuses.
int AttachToNode(const std::string& target, bool keys);

}  // namespace attach

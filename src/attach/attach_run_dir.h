// Where doors listen for an attached sysop: the run directory and the socket
// names in it, and who may connect. GANVIX_RUN_DIR names the directory, else
// $XDG_RUNTIME_DIR/ganvix, else ganvix-<uid> in $TMPDIR or /tmp. The directory
// is private to the door's user (and to GANVIX_ATTACH_GROUP when set); one that
// belongs to another user or that others may write is refused. No state.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace attach {

// The run directory this process would use (not checked).
std::string RunDirectoryPath();

// The group named by GANVIX_ATTACH_GROUP (a name or a number); nullopt when
// unset. An unknown group is a problem: *problem says so and nullopt returns.
std::optional<gid_t> AttachGroup(std::string* problem);

// The door's side: creates the run directory when missing (mode 0700, 0770
// and the attach group with a group; a set-group-ID bit already there stays)
// and checks it. Empty path with *problem set when it cannot be used.
std::string PrepareRunDirectory(std::optional<gid_t> group, std::string* problem);
// What giving a file the attach group needs, as a parenthesis to append to
// the problem.
std::string AttachGroupNeeds();

// The client's side: the directory must exist and not be writable by others.
bool RunDirectoryUsable(const std::string& path, std::string* problem);

std::string NodeSocketName(int node);  // node3.sock
std::string PidSocketName(int pid);    // pid1234.sock

// Turns what the sysop names (a node number, pid<PID> or a socket path) into a
// socket path; empty when it is none of these.
std::string SocketPathForTarget(const std::string& runDirectory, const std::string& target);

// The socket files in the run directory, sorted: node sockets by number, then
// pid sockets by number. A directory that cannot be read gives none, with
// *problem (when given) saying why.
std::vector<std::string> ListSockets(const std::string& runDirectory,
                                     std::string* problem = nullptr);

// The run directories the sysop's forms look in: GANVIX_RUN_DIR alone when
// set, else this user's own; run as root, also every user's that exists:
// <uid>/ganvix beside $XDG_RUNTIME_DIR (under /run/user without it) and
// ganvix-<uid> in $TMPDIR and /tmp. This user's own comes first.
std::vector<std::string> RunDirectoriesToSearch();

// What a connection to the socket at path shows, without waiting: a door
// listens there (one that takes no connection now still counts), nobody does
// (the connection is refused: the door that made it is gone), or it cannot be
// told (no such file, no permission, ...).
enum class SocketState { kListening, kAbandoned, kUnknown };
SocketState ProbeSocket(const std::string& path);

// Removes the abandoned socket at path if nobody listens on it still (a door
// may have put its own there meanwhile, which stays). True when it is gone;
// false with *problem set when it stays.
bool RemoveAbandonedSocket(const std::string& path, std::string* problem);

// Whether a peer with these credentials may attach to a door running as self:
// the same user, root, or a member of group (primary or supplementary).
bool PeerAllowed(uid_t peerUid, gid_t peerGid, std::span<const gid_t> peerGroups, uid_t self,
                 std::optional<gid_t> group);

}  // namespace attach

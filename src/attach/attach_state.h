// The attach room's state: the door's attach server (its socket, clients,
// node information and the sysop's shell), the socket's path as the crash
// cleanup reads it, and the session of an attaching client. One AttachState
// belongs to the Machine, which binds it while it lives; the attach code
// reaches it through Attach(). The crash cleanup reaches it too, through
// RecordInUse::Find (an atomic load) and only to the path's plain characters.
// Its rules live in attach_server_posix.cpp and attach_client_posix.cpp.
#pragma once

#include <sys/un.h>

#include <memory>
#include <string>

#include "host/record_in_use.h"

namespace attach {

// attach_server_posix.cpp; taking one down stops it (the socket goes and its
// clients are told the door has ended).
class AttachServer;
struct AttachServerDelete {
  void operator()(AttachServer* server) const noexcept;
};

// attach_client_posix.cpp
class AttachedSession;

struct AttachState {
  AttachState();
  AttachState(const AttachState&) = delete;
  AttachState& operator=(const AttachState&) = delete;

  // The session an attaching client runs, and the door's ending line it
  // brought back (empty when the sysop detached).
  AttachedSession* running = nullptr;
  std::string runningEnding;
  // The listening socket's path, for the crash cleanup, which may not touch
  // std::string; empty while no socket is there.
  char signalSocketPath[sizeof(sockaddr_un::sun_path)] = {};
  // Last: taken down first, while the path above is still there to clear.
  std::unique_ptr<AttachServer, AttachServerDelete> server;
};

using AttachInUse = host::RecordInUse<AttachState>;

// The attach state of the Machine in use.
inline AttachState& Attach() { return AttachInUse::Get(); }

}  // namespace attach

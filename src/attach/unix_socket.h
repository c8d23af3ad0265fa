// The Unix stream sockets of the attach server and its clients: one address
// rule and one connect.
#pragma once

#include <sys/un.h>

#include <string>

namespace attach {

// The address of the socket at path; false when path is too long for one.
bool UnixSocketAddress(const std::string& path, sockaddr_un& address);

// A connect to the socket at path that does not wait: a non-blocking,
// close-on-exec socket. fd is -1 when it failed at once, with error set
// (ENAMETOOLONG for a path too long); inProgress when the connect is under
// way (a door whose backlog is full), to be waited for with POLLOUT.
struct UnixConnect {
  int fd = -1;
  int error = 0;
  bool inProgress = false;
};
UnixConnect StartUnixConnect(const std::string& path);

}  // namespace attach

// Unix stream sockets for tests: a blocking connect, and a socket file bound
// at a path (a door's socket, live or left behind).
#pragma once

#include <string>

namespace testing_support {

// A connected blocking socket to path (close-on-exec), or -1. A receive
// buffer above 0 is set before the connect.
int ConnectUnix(const std::string& path, int receiveBuffer = 0);

// A socket bound at path, listening or not; -1 when it cannot be bound.
int BindUnix(const std::string& path, bool listening);

}  // namespace testing_support

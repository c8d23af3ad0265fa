/*
 * Opens Unix stream sockets for tests as either end, returning a plain descriptor the caller must
 * close, or -1 with no descriptor left open.
 */
#include "support/unix_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include "attach/unix_socket.h"

namespace testing_support {

int ConnectUnix(const std::string& path, int receiveBuffer) {
  sockaddr_un address;
  if (!attach::UnixSocketAddress(path, address)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int BindUnix(const std::string& path, bool listening) {
  sockaddr_un address;
  if (!attach::UnixSocketAddress(path, address)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Listening is tried only after a successful bind. Closing the descriptor, here or later, does
  // not remove the socket file that bind made; that takes an unlink.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && listen(fd, 1) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace testing_support

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "attach/unix_socket.h"

namespace attach {

bool UnixSocketAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

UnixConnect StartUnixConnect(const std::string& path) {
  UnixConnect result;
  sockaddr_un address;
  if (!UnixSocketAddress(path, address)) {
    result.error = ENAMETOOLONG;
    return result;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    result.error = errno;
    if (result.error != EAGAIN && result.error != EINPROGRESS) {
      close(fd);
      return result;
    }
    result.inProgress = true;
  }
  result.fd = fd;
  return result;
}

}  // namespace attach

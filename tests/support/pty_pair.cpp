/*
 * Plays the far end of a line over the master side of a pseudo-terminal. The master is
 * non-blocking: Send and Receive try the call first and poll only when it can't go on, while
 * ReceiveUntilQuiet polls first. After CloseMaster the descriptor is -1, so the destructor's own
 * call closes nothing twice.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testing_support {

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("no pty name");
  slavePath_ = name;
  // Without O_NONBLOCK the read in Receive would hang on a silent line and never get to count its
  // waiting time.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() { CloseMaster(); }

void PtyPair::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      throw std::runtime_error("pty write failed");
    }
  }
}

std::string PtyPair::Receive(std::size_t count, int timeoutMillis) {
  std::string got;
  int waited = 0;
  while (got.size() < count && waited < timeoutMillis) {
    char buffer[4096];
    // Asks for no more than is still missing, so later bytes stay queued for the next call: with
    // 5000 wanted and 4096 got, it asks for 904.
    ssize_t n = read(master_, buffer,
                     sizeof buffer < count - got.size() ? sizeof buffer : count - got.size());
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 10);
    waited += 10;
  }
  return got;
}

std::string PtyPair::ReceiveUntilQuiet(int quietMillis) {
  std::string got;
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, quietMillis) <= 0 || !(p.revents & POLLIN)) return got;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

}  // namespace testing_support

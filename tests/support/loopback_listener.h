// A TCP socket listening on 127.0.0.1 at a port the system picks, as a board
// that waits for the door's tcp: connection; closed with the object.
#pragma once

namespace testing_support {

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // False when the socket could not be made, bound or set to listen.
  bool ok() const { return port_ > 0; }
  int fd() const { return fd_; }
  int port() const { return port_; }
  // The next connection (close-on-exec), waiting up to timeoutMillis; -1 when
  // none came.
  int Accept(int timeoutMillis);
  // Stops listening before the object goes.
  void Close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testing_support

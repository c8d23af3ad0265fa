// A pseudo-terminal pair for line-level tests: the test plays the far end on
// the master; the code under test opens slavePath() (GANVIX_COMn) as its line.
// The pair keeps no slave descriptor, so closing the master hangs the line up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int masterFd() const { return master_; }

  // Writes all of bytes to the master (the far end sends them).
  void Send(std::string_view bytes);
  // Reads from the master until count bytes came or timeoutMillis passed.
  std::string Receive(std::size_t count, int timeoutMillis = 2000);
  // Everything that arrives until the master stays quiet for quietMillis.
  std::string ReceiveUntilQuiet(int quietMillis = 50);
  // The far end hangs up.
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace testing_support

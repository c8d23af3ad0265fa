/*
 * Writes one fixed line straight to standard error, without buffering or allocation, then aborts.
 */
#include "host/record_in_use.h"

#include <unistd.h>

#include <cstdlib>

namespace host {

void NoMachine() noexcept {
  static constexpr char kText[] = "ganvix: no machine state\n";
  ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  std::abort();
}

}  // namespace host

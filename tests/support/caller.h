// The six caller fields every drop-file reader sets, as one record the tests
// compare and print whole: a wrong field shows beside the other five.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace testing_support {

struct Caller {
  std::int16_t comPort;
  std::int32_t baudRate;
  std::string userName;
  std::int16_t securityLevel;
  std::int16_t timeLimit;
  bool ansiEnabled;

  bool operator==(const Caller&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Caller& c);

// The caller the session record holds now.
Caller SessionCaller();

}  // namespace testing_support

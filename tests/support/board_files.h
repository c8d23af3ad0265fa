// Files of a board for tests: the sample boards' folder and a TRIBBS.SYS for
// one caller.
#pragma once

#include <string>

namespace testing_support {

// samples/boards: under $GANVIX_SAMPLES when set (the test command sets it),
// else in the source tree.
std::string SampleBoardsDir();

// The caller of a TRIBBS.SYS.
struct TribbsCaller {
  int comPort = 1;
  int rate = 38400;
  bool ansi = true;
  int security = 20;
  int minutes = 60;
};
// Its thirteen lines with CR LF, as a board writes them: record 1, Jane
// Caller, no password, node 1.
std::string TribbsSysBytes(const TribbsCaller& caller);

}  // namespace testing_support

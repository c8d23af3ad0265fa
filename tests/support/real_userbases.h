// The user bases the boards' own code wrote, kept outside the project beside
// its clone (../shared/samples/real-userbases; GANVIX_REAL_USERBASES names
// another folder). A clone alone has none: a test that reads them skips with
// one line saying what is missing, except under CI=true, where the folder is
// part of the set-up and its absence fails.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/real_dropfiles.h"

namespace testing_support {

std::filesystem::path RealUserBases();
// "" when the folder is there and holds something; else the line that says
// what is missing.
std::string RealUserBasesAbsence();
// The bytes of a file under the folder ("" when it cannot be read).
std::string RealUserBaseFile(const std::string& relative);

}  // namespace testing_support

// First thing in a test that reads the real user bases.
#define GANVIX_NEEDS_REAL_USERBASES()                                                    \
  do {                                                                                   \
    std::string ganvix_absence_ = ::testing_support::RealUserBasesAbsence();             \
    if (!ganvix_absence_.empty()) {                                                      \
      if (::testing_support::UnderCi()) FAIL() << ganvix_absence_;                       \
      GTEST_SKIP() << ganvix_absence_ << " (a clone alone has none beside it): skipped"; \
    }                                                                                    \
  } while (false)

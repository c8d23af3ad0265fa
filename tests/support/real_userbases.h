// The user bases the boards' own code wrote, kept outside the project beside
// its clone (../shared/samples/real-userbases; GANVIX_REAL_USERBASES names
// another folder); see shared_samples.h for a clone without them.
#pragma once

#include <filesystem>
#include <string>

#include "support/shared_samples.h"

namespace testing_support {

std::filesystem::path RealUserBases();
// "" when the folder is there and holds something; else the line that says
// what is missing.
std::string RealUserBasesAbsence();
// The bytes of a file under the folder ("" when it cannot be read).
std::string RealUserBaseFile(const std::string& relative);

}  // namespace testing_support

// First thing in a test that reads the real user bases.
#define GANVIX_NEEDS_REAL_USERBASES() \
  GANVIX_NEEDS_SAMPLES(::testing_support::RealUserBasesAbsence())

/*
 * Binds the shared sample helpers to the user bases' folder, so that the absence check and reads
 * use the same path.
 */
#include "support/real_userbases.h"

namespace testing_support {

std::filesystem::path RealUserBases() {
  return SharedSamples("GANVIX_REAL_USERBASES", "real-userbases");
}

std::string RealUserBasesAbsence() { return SamplesAbsence(RealUserBases(), "real user bases"); }

std::string RealUserBaseFile(const std::string& relative) {
  return SampleFile(RealUserBases(), relative);
}

}  // namespace testing_support

/*
 * Binds the shared sample helpers to the drop files' folder, so that the absence check and reads
 * use the same path.
 */
#include "support/real_dropfiles.h"

namespace testing_support {

std::filesystem::path RealDropFiles() {
  return SharedSamples("GANVIX_REAL_DROPFILES", "real-dropfiles");
}

std::string RealDropFilesAbsence() { return SamplesAbsence(RealDropFiles(), "real drop files"); }

std::string RealDropFile(const std::string& relative) {
  return SampleFile(RealDropFiles(), relative);
}

}  // namespace testing_support

/*
 * Locates a folder of sample files, reports its absence as text and reads files whole, so a
 * missing folder or file raises no exception.
 */
#include "support/shared_samples.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testing_support {

std::filesystem::path SharedSamples(const char* setting, std::string_view folder) {
  if (const char* dir = std::getenv(setting); dir != nullptr && *dir != '\0') return dir;
  // This file sits in <root>/<clone>/tests/support; shared/ is beside the clone.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
         "shared" / "samples" / folder;
}

std::string SamplesAbsence(const std::filesystem::path& dir, std::string_view label) {
  std::error_code error;
  // For a missing path is_empty returns false and sets the error, which would pass for a filled
  // folder, so is_directory is asked first.
  if (std::filesystem::is_directory(dir, error) && !std::filesystem::is_empty(dir, error)) {
    return "";
  }
  return std::string(label) + ": " + dir.string() + " is missing or empty";
}

std::string SampleFile(const std::filesystem::path& dir, const std::string& relative) {
  std::ifstream in(dir / relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool UnderCi() {
  const char* ci = std::getenv("CI");
  // Only the exact text "true" counts: CI=1 reads as not under CI.
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace testing_support

/*
 * Finds the folder of real drop files, from the environment or from this source file's own path,
 * and hands back its state and contents as plain values that a test can turn into a skip or a
 * failure.
 */
#include "support/real_dropfiles.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testing_support {

std::filesystem::path RealDropFiles() {
  // A variable that is set but empty counts as unset.
  if (const char* dir = std::getenv("GANVIX_REAL_DROPFILES"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  // This file sits in <root>/<clone>/tests/support; shared/ is beside the clone.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
         "shared" / "samples" / "real-dropfiles";
}

std::string RealDropFilesAbsence() {
  std::error_code error;
  std::filesystem::path dir = RealDropFiles();
  if (std::filesystem::is_directory(dir, error) && !std::filesystem::is_empty(dir, error)) {
    return "";
  }
  return "real drop files: " + dir.string() + " is missing or empty";
}

bool UnderCi() {
  const char* ci = std::getenv("CI");
  // Only the exact text "true" counts: with CI=1 a missing folder skips the test.
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::string RealDropFile(const std::string& relative) {
  std::ifstream in(RealDropFiles() / relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace testing_support

#include "support/real_userbases.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

std::filesystem::path RealUserBases() {
  if (const char* dir = std::getenv("GANVIX_REAL_USERBASES"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  // This file sits in <root>/<clone>/tests/support; shared/ is beside the clone.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
         "shared" / "samples" / "real-userbases";
}

std::string RealUserBasesAbsence() {
  std::error_code error;
  std::filesystem::path dir = RealUserBases();
  if (std::filesystem::is_directory(dir, error) && !std::filesystem::is_empty(dir, error)) {
    return "";
  }
  return "real user bases: " + dir.string() + " is missing or empty";
}

std::string RealUserBaseFile(const std::string& relative) {
  std::ifstream in(RealUserBases() / relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace testing_support

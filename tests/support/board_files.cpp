/*
 * Locates the sample boards on disk and builds a drop file's text in memory, leaving the writing
 * to the test.
 */
#include "support/board_files.h"

#include <cstdlib>
#include <filesystem>

namespace testing_support {

std::string SampleBoardsDir() {
  const char* samples = std::getenv("GANVIX_SAMPLES");
  // Three parent_path calls climb from this source file through tests/support and tests to the
  // root.
  std::filesystem::path root =
      samples != nullptr
          ? std::filesystem::path(samples)
          : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "samples";
  return (root / "boards").string();
}

std::string TribbsSysBytes(const TribbsCaller& caller) {
  return "1\r\nJane Caller\r\n\r\n" + std::to_string(caller.security) + "\r\n\r\n" +
         (caller.ansi ? "Y" : "N") + "\r\n" + std::to_string(caller.minutes) +
         "\r\n\r\n\r\n\r\n1\r\n" + std::to_string(caller.comPort) + "\r\n" +
         std::to_string(caller.rate) + "\r\n";
}

}  // namespace testing_support

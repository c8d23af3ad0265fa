// Counting a text's occurrences, for tests that check how often the door sent
// or drew something.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// How often needle occurs in haystack, overlaps counted.
inline std::size_t CountOf(const std::string& haystack, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++count;
  return count;
}

}  // namespace testing_support

// The local console's screen as text, for tests that look at what the door
// drew there.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// The characters of one row (from 1), all 80 columns.
std::string ScreenRow(int row);
// Whether text stands on one of the rows.
bool ScreenHas(std::string_view text);

}  // namespace testing_support

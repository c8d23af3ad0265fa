/*
 * Reads the console's character cells back as text, one row at a time.
 */
#include "support/local_screen.h"

#include "console/console.h"

namespace testing_support {

std::string ScreenRow(int row) {
  std::string text;
  for (int column = 1; column <= console::kScreenColumns; ++column)
    text.push_back(static_cast<char>(console::CellChar(column, row)));
  return text;
}

bool ScreenHas(std::string_view text) {
  // Text that runs on from one row to the next is not found.
  for (int row = 1; row <= console::kScreenRows; ++row)
    if (ScreenRow(row).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace testing_support

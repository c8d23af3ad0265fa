// The paged user table that every list command writes: the red header bar,
// rows on alternating black and blue, the pager after every 18 rows, and the
// two closing messages. The rows come from the user base's current record.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace app {

inline constexpr std::int16_t kRowsPerPage = 18;
inline constexpr std::string_view kEndOfSearch = "End of search...  Press any key... ";
inline constexpr std::string_view kFirstCaller =
    "You are the first caller of the day!  Press any key... ";
inline constexpr std::string_view kNoRecordFound = "No Record Found For That Search String!";

// Whether a last-call field's date (its first 8 bytes) is today's, by the DOS
// clock read at the call.
bool CalledToday(const text::Text& lastCall);

void ShowListHeader();
// The record in the buffer as one row, ended by CR LF.
void WriteUserRow();
// One listed record: header at the top of a page, the row, and the pager after
// the 18th row. True when the caller stopped at the pager.
bool AddListRow(std::int16_t& rowsOnPage, bool& nothingFound);
void PagerPrompt();
void ShowNoRecordFound();
void ShowEndOfList(std::string_view message);

}  // namespace app

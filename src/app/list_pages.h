// The paged user table that every list command writes: the red header bar,
// rows on alternating black and blue, the pager after a page's rows (18 on a
// screen of 25 rows, as many as the caller's screen holds on another), and
// the two closing messages. The rows come from the user base's current record.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/caller_screen.h"
#include "text/text.h"

namespace app {

// The rows of a page on an 80 by 25 screen, and always for a RIPscrip caller,
// whose scenes are laid out for them.
inline constexpr std::int16_t kRowsPerPage = 18;
// What a page leaves of the screen's rows: the header bar and the gap under
// it, the pager's gap and prompt, and three rows spare below the prompt.
inline constexpr std::int16_t kRowsBesideAPage = 7;
inline constexpr std::string_view kEndOfSearch = "End of search...  Press any key... ";
inline constexpr std::string_view kFirstCaller =
    "You are the first caller of the day!  Press any key... ";
inline constexpr std::string_view kNoRecordFound = "No Record Found For That Search String!";

// Whether a last-call field's date (its first 8 bytes) is today's, by the DOS
// clock read at the call.
bool CalledToday(const text::Text& lastCall);

// The users a page holds on a screen: its rows less kRowsBesideAPage (17 at
// 24 rows, 43 at 50), or kRowsPerPage for a RIPscrip caller.
std::int16_t RowsPerPage(door::ScreenSize screen, bool rip);

void ShowListHeader();
// The record in the buffer as one row, ended by CR LF.
void WriteUserRow();
// One listed record: header at the top of a page, the row, and the pager after
// the page's last row. A page's length is taken with its header, from the
// caller's screen then, so a screen that changes size during a listing
// changes the pages from the next one. True when the caller stopped at the
// pager.
bool AddListRow(std::int16_t& rowsOnPage, bool& nothingFound);
void PagerPrompt();
void ShowNoRecordFound();
void ShowEndOfList(std::string_view message);

}  // namespace app

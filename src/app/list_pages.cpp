#include "app/list_pages.h"

#include "app/rip_scenes.h"
#include "app/viewer.h"
#include "comm/door_output.h"
#include "console/console.h"
#include "door/door.h"
#include "session/input.h"
#include "text/text_utils.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace app {

namespace {

constexpr std::string_view kHeaderTitles =
    "User Name                       City/State                      Last Date/Time";
static_assert(kHeaderTitles.size() == 78);
static_assert(kHeaderTitles.find("City/State") == 32);
static_assert(kHeaderTitles.find("Last Date/Time") == 64);

constexpr std::size_t kColumnWidth = 32;
// A field keeps the last column of its 32 as the gap before the next one.
constexpr std::size_t kFieldMax = kColumnWidth - 1;

constexpr std::string_view kColumnBlanks = "                                ";
static_assert(kColumnBlanks.size() == kColumnWidth);

// The bytes of text from pos, at most n of them; none when pos is past its end.
std::string_view Piece(std::string_view text, std::size_t pos, std::size_t n) {
  return pos >= text.size() ? std::string_view() : text.substr(pos, n);
}

// A name or location longer than its column is cut to it, so a long field
// never pushes the columns after it (or the row past column 80); the gap then
// fills the field to its 32 columns. Views into the field, no copies: a list
// writes four fields a row.
void WriteField(std::string_view field) {
  std::string_view shown = field.substr(0, kFieldMax);
  comm::DoorWrite(shown);
  comm::DoorWrite(kColumnBlanks.substr(shown.size()));
}

}  // namespace

std::int16_t RowsPerPage(door::ScreenSize screen, bool rip) {
  if (rip) return kRowsPerPage;
  return static_cast<std::int16_t>(screen.rows - kRowsBesideAPage);
}

bool CalledToday(const text::Text& lastCall) {
  return lastCall.view().substr(0, 8) == userfile::TodayText().view();
}

void ShowListHeader() {
  if (door::Current().viewer.ripEnabled) {
    SendListHeaderScene();
    BlankLines(1);
  }
  comm::DoorClearScreen();
  comm::DoorSetColor(15, 4);
  comm::DoorWrite(text::RepeatChar(78, ' '));
  comm::DoorWrite("\r");
  comm::DoorWrite(kHeaderTitles);
  comm::DoorWrite("\n\n\r");
  comm::DoorSetColor(15, 0);
}

void WriteUserRow() {
  const std::int16_t b = door::Current().viewer.rowShade;
  comm::DoorSetColor(14, b);
  userfile::UserBase& users = userfile::Users();
  WriteField(users.Name().view());
  comm::DoorSetColor(10, b);
  text::Text& location = door::Current().viewer.locationText;
  location = users.City();
  if (location.empty()) {
    users.SetCity("Not Available.");
    comm::DoorSetColor(140, b);
    location = users.City();
  }
  // A base without states shows the city alone, with no comma after it.
  if (users.HasStates()) {
    location += ", ";
    location += users.State();
  }
  WriteField(location.view());
  comm::DoorSetColor(13, b);
  const text::Text lastCall = users.LastCall();
  if (CalledToday(lastCall)) {
    comm::DoorSetColor(140, b);
    comm::DoorWrite(" Today!  ");
  } else {
    comm::DoorWrite(Piece(lastCall.view(), 0, 9));
  }
  comm::DoorSetColor(15, b);
  comm::DoorWriteLn(Piece(lastCall.view(), 9, 5));
}

bool AddListRow(std::int16_t& rowsOnPage, bool& nothingFound) {
  door::ViewerState& viewer = door::Current().viewer;
  if (rowsOnPage == 0) {
    viewer.rowsPerPage = RowsPerPage(door::CallerScreenSize(), viewer.ripEnabled);
    ShowListHeader();
  }
  viewer.rowShade = (rowsOnPage % 2 != 0) ? 1 : 0;
  WriteUserRow();
  nothingFound = false;
  ++rowsOnPage;
  if (rowsOnPage >= viewer.rowsPerPage) {
    comm::DoorSetColor(15, 0);
    PagerPrompt();
    if (viewer.pagerKey == 'S' || viewer.pagerKey == 's') return true;
    comm::DoorClearScreen();
    rowsOnPage = 0;
  }
  return false;
}

void PagerPrompt() {
  BlankLines(1);
  comm::DoorSetColor(138, 0);
  comm::DoorWrite("<");
  comm::DoorSetColor(15, 0);
  comm::DoorWrite("S");
  comm::DoorSetColor(138, 0);
  comm::DoorWrite(">");
  comm::DoorSetColor(15, 0);
  comm::DoorWrite("top or Any other key to continue... ");
  door::Current().viewer.pagerKey = session::DoorReadKey();
}

void ShowNoRecordFound() {
  BlankLines(2);
  comm::DoorSetColor(12, 0);
  comm::DoorWriteLn(kNoRecordFound);
  console::Delay(3000);
}

void ShowEndOfList(std::string_view message) {
  comm::DoorSetColor(15, 0);
  BlankLines(1);
  comm::DoorWrite(message);
  door::Current().viewer.endKey = session::DoorReadKey();
}

}  // namespace app

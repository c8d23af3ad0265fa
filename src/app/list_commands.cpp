#include "app/list_commands.h"

#include "app/list_pages.h"
#include "app/viewer.h"
#include "attach/attach_server.h"
#include "comm/door_output.h"
#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "session/input.h"
#include "text/soundex.h"
#include "text/text_utils.h"
#include "userfile/user_base.h"

namespace app {
namespace {

// A list that shows nothing for a while (a search over a large user base)
// goes in steps: every kStepRecords records the clock is read, and once
// kStepNanos have passed since the last key wait or step, the session is
// policed (signals, the caller's hang-up, the sysop's keys, the time limit)
// and the user base checks what it keeps against the file.
constexpr int kStepRecords = 32;
constexpr std::int64_t kStepNanos = 50'000'000;

// Fetches records 1 to door::Current().viewer.userCount from the user base and lists those that
// pass test. Returns whether anything was listed; a stop at the pager returns from the command
// through *stopped.
bool ListRecords(bool (*test)(), bool* stopped) {
  std::int16_t rowsOnPage = 0;
  bool nothingFound = true;
  *stopped = false;
  userfile::UserBase& users = userfile::Users();
  users.StartList();
  attach::AttachNoteActivity("listing");
  std::int64_t lastStep = host::NowNanos();
  for (int j = 1; j <= door::Current().viewer.userCount; ++j) {
    if (j % kStepRecords == 0 && host::NowNanos() - lastStep >= kStepNanos) {
      session::PoliceBusyStep();
      users.DoorWaited();
      lastStep = host::NowNanos();
    }
    if (!users.FetchUser(j) || !test()) continue;
    if (AddListRow(rowsOnPage, nothingFound)) {
      *stopped = true;
      break;
    }
    // A full page went to the pager, which waited for a key.
    if (rowsOnPage == 0) {
      users.DoorWaited();
      lastStep = host::NowNanos();
    }
  }
  return !nothingFound;
}

bool Always() { return true; }
bool CalledTodayTest() { return CalledToday(userfile::Users().LastCall()); }
bool NameContains() {
  return text::ContainsText(userfile::Users().Name(), door::Current().viewer.searchText);
}
bool CityContains() {
  return text::ContainsText(userfile::Users().City(), door::Current().viewer.searchText);
}
bool SoundsLike() {
  text::Text name = userfile::Users().Name();
  return text::SoundexCode(text::FirstWord(name)) == door::Current().viewer.searchKey ||
         text::SoundexCode(text::AfterFirstWord(name)) == door::Current().viewer.searchKey;
}

// The search part shared by N, C and S once the text is known.
void RunSearch(bool (*test)()) {
  bool stopped = false;
  bool found = ListRecords(test, &stopped);
  // Checked before found, which is also true after a stop.
  if (stopped) return;
  if (found) {
    ShowEndOfList(kEndOfSearch);
  } else {
    ShowNoRecordFound();
  }
}

void SearchByField(SearchKind kind, bool (*test)()) {
  door::Current().viewer.searchText = ReadSearchText(kind);
  comm::DoorSetColor(15, 0);
  if (door::Current().viewer.searchText.empty()) return;
  RunSearch(test);
}

}  // namespace

text::Text ReadSearchText(SearchKind kind) {
  comm::DoorSetColor(15, 0);
  BlankLines(5);
  switch (kind) {
    case SearchKind::kName:
      comm::DoorWrite("Enter Search String For Name ");
      break;
    case SearchKind::kCity:
      comm::DoorWrite("Enter Search String For City ");
      break;
    case SearchKind::kSoundex:
      comm::DoorWrite("Enter Search ");
      comm::DoorSetColor(138, 0);
      comm::DoorWrite("SoundEx ");
      comm::DoorSetColor(15, 0);
      comm::DoorWrite("For Name ");
      break;
  }
  comm::DoorSetColor(14, 0);
  comm::DoorWrite("(ENTER to Abort)");
  comm::DoorSetColor(15, 0);
  comm::DoorWrite(" ");
  comm::DoorSetColor(15, 1);
  comm::DoorWrite(text::Text(30, ' '));
  comm::DoorWrite(text::Text(30, '\b'));
  text::Text line;
  attach::AttachNoteActivity("search prompt");
  session::DoorReadLine(line);
  return line;
}

void ListAllUsers() {
  bool stopped = false;
  ListRecords(Always, &stopped);
  if (!stopped) ShowEndOfList(kEndOfSearch);
}

void ListTodaysCallers() {
  bool stopped = false;
  bool found = ListRecords(CalledTodayTest, &stopped);
  if (stopped) return;
  // With no callers today, the first-caller message replaces the usual no-record notice.
  ShowEndOfList(found ? kEndOfSearch : kFirstCaller);
}

void SearchByName() { SearchByField(SearchKind::kName, NameContains); }

void SearchByCity() { SearchByField(SearchKind::kCity, CityContains); }

void SearchBySoundex() {
  door::Current().viewer.searchText = ReadSearchText(SearchKind::kSoundex);
  if (text::WordCount(door::Current().viewer.searchText, text::soundexDelimiters) > 1) {
    BlankLines(2);
    comm::DoorSetColor(12, 0);
    comm::DoorWriteLn(kOneWordOnly);
    console::Delay(5000);
    door::Current().viewer.searchText.clear();
  }
  comm::DoorSetColor(15, 0);
  if (door::Current().viewer.searchText.empty()) return;
  door::Current().viewer.searchKey = text::SoundexCode(door::Current().viewer.searchText);
  RunSearch(SoundsLike);
}

}  // namespace app

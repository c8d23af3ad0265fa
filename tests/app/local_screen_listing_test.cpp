// Over a whole long listing with colours, the local screen shows what the
// caller is sent. The door's local screen takes shortcuts (a colour change
// sets the attribute at once, a run of text goes to the cells in one call);
// the full interpreter, fed the caller's bytes one at a time, must leave the
// same cells, colour and cursor at every key wait of the listing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/list_commands.h"
#include "app/viewer_fixture.h"
#include "comm/local_ansi.h"
#include "console/console.h"
#include "door/door.h"
#include "host/host_wait.h"

namespace viewer_test {
namespace {

// What the local screen held at one key wait, and how many of the caller's
// bytes had been sent by then.
struct Snapshot {
  std::size_t sent = 0;
  std::array<std::uint8_t, console::kVideoBytes> cells{};
  std::uint8_t textAttr = 0;
  int x = 0, y = 0;
};

Snapshot TakeSnapshot(std::size_t sent) {
  Snapshot s;
  s.sent = sent;
  std::memcpy(s.cells.data(), console::VideoMemory(), console::kVideoBytes);
  s.textAttr = console::textAttr;
  s.x = console::WhereX();
  s.y = console::WhereY();
  return s;
}

// Takes a snapshot at each pump of the door's waits that follows new output:
// the key waits, where everything written has gone both ways.
class SnapshotAtWaits : public host::WaitParticipant {
 public:
  explicit SnapshotAtWaits(const std::string& sent) : sent_(sent) {}
  void Pump() override {
    if (sent_.size() == last_) return;
    last_ = sent_.size();
    shots.push_back(TakeSnapshot(last_));
  }
  std::vector<Snapshot> shots;

 private:
  const std::string& sent_;
  std::size_t last_ = 0;
};

// Rows 1 to 23: the output window. The status area below it is drawn by the
// door alone and never sent to the caller.
bool WindowEqual(const Snapshot& a, const Snapshot& b) {
  return std::memcmp(a.cells.data(), b.cells.data(), 23 * console::kScreenColumns * 2) == 0;
}

class LocalScreenListingTest : public ViewerTest {};

TEST_F(LocalScreenListingTest, ScreenAtEveryWaitEqualsTheFullInterpreterOnTheCallersBytes) {
  // 400 users: names and cities of every length (some cut to their column),
  // empty cities (the blinking mark), today's callers, both row shades.
  std::vector<UserFixture> users;
  for (int i = 0; i < 400; ++i) {
    std::string n = std::to_string(i);
    users.push_back({"Caller " + n + std::string(static_cast<std::size_t>(i % 37), 'x'),
                     i % 7 == 0 ? "" : "City " + std::string(static_cast<std::size_t>(i % 41), 'c'),
                     i % 11 == 0 ? "" : "WA",
                     i % 5 == 0 ? std::string(kToday) + " 09:15" : "01/02/25 10:30"});
  }
  WriteUsers(users);
  BecomeRemote();
  door::Current().port.callerCleared = true;  // the colour before a first clear goes to the line
  console::textAttr = 0x1E;
  Snapshot start = TakeSnapshot(0);
  std::size_t before = Sent().size();
  SnapshotAtWaits snapshots(Sent());
  host::RegisterWaitParticipant(&snapshots);
  Type(std::string(400 / 18, ' ') + "k");
  app::ListAllUsers();
  host::UnregisterWaitParticipant(&snapshots);
  std::string sent = Sent().substr(before);
  std::vector<Snapshot> shots = snapshots.shots;
  ASSERT_GE(shots.size(), 400u / 18);
  ASSERT_NE(sent.find("\x1b[0;5;"), std::string::npos) << "the listing blinks somewhere";

  // The full interpreter, one byte at a time, from the same start.
  door::Current().localAnsi = door::LocalAnsiState{};
  console::Window(1, 1, console::kScreenColumns, 23);
  std::memcpy(console::VideoMemory(), start.cells.data(), console::kVideoBytes);
  console::textAttr = start.textAttr;
  console::GotoXY(start.x, start.y);
  std::size_t at = 0;
  for (const Snapshot& shot : shots) {
    std::size_t upTo = shot.sent - before;
    for (; at < upTo; ++at) comm::LocalAnsiWrite(static_cast<std::uint8_t>(sent[at]));
    SCOPED_TRACE("after " + std::to_string(upTo) + " of the caller's bytes");
    Snapshot full = TakeSnapshot(shot.sent);
    EXPECT_TRUE(WindowEqual(full, shot));
    EXPECT_EQ(full.textAttr, shot.textAttr);
    EXPECT_EQ(full.x, shot.x);
    EXPECT_EQ(full.y, shot.y);
  }
  EXPECT_EQ(at, sent.size()) << "the last wait saw every byte";
}

}  // namespace
}  // namespace viewer_test

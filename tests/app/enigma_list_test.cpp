// The five list commands over an ENiGMA user database: rows without a state,
// names and cities turned into code page 437, last logons in local time, and
// the accounts the board has switched off left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/list_commands.h"
#include "app/viewer.h"
#include "app/viewer_fixture.h"
#include "console/console.h"
#include "door/door.h"
#include "support/temp_dir.h"

namespace viewer_test {
namespace {

using testing_support::EnigmaUser;
using Names = std::vector<std::string>;

std::string Pad(const std::string& text) { return text + std::string(32 - text.size(), ' '); }

class EnigmaListTest : public ViewerTest {
 protected:
  // Two hours ahead of UTC; the test clock stands at noon on 22 December.
  EnigmaListTest() : zone_("TZ", "GNX-2") {
    WriteEnigmaUsers({
        {"J\u00fcrgen Gro\u00df",
         {{"location", "Harbor"}, {"last_login_timestamp", "2026-12-22T08:10:00+00:00"}}},
        // Late on the 21st in New York: this morning here.
        {"Zo\u00eb Adams",
         {{"location", ""}, {"last_login_timestamp", "2026-12-21T23:30:00-05:00"}}},
        {"Gone Away", {{"location", "Harbor"}, {"account_status", "1"}}},
        // Just after midnight on the 22nd in Moscow: still yesterday here.
        {"Late Owl",
         {{"location", "Dockside"},
          {"last_login_timestamp", "2026-12-22T00:30:00+03:00"},
          {"account_status", "2"}}},
        {"Banned Bob", {{"location", "Harbor"}, {"account_status", "0"}}},
        {"Nobody", {}, true},
    });
  }

  Names ListedNames() const {
    Names names;
    for (int row = 3; row <= 20; ++row) {
      std::string name = Row(row).substr(0, 32);
      name.erase(name.find_last_not_of(' ') + 1);
      if (name.empty()) break;
      names.push_back(name);
    }
    return names;
  }

  testing_support::ScopedEnv zone_;
};

TEST_F(EnigmaListTest, ViewAllShowsTheCityAloneAndLocalLastLogons) {
  ASSERT_EQ(door::Current().viewer.userCount, 6);
  Type("k");
  app::ListAllUsers();
  EXPECT_EQ(Row(3), Pad("J\x81rgen Gro\xE1") + Pad("Harbor") + " Today!  10:10  ");
  EXPECT_EQ(Row(4), Pad("Zo\x89 Adams") + Pad("Not Available.") + " Today!  06:30  ");
  EXPECT_EQ(Row(5), Pad("Late Owl") + Pad("Dockside") + "12/21/26 23:30  ");
  EXPECT_EQ(Row(6), Pad("Nobody") + Pad("Not Available.") + std::string(16, ' '));
  EXPECT_EQ(Attr(33, 4), 0x9C);  // blinking light red on blue
  EXPECT_EQ(Attr(33, 3), 0x0A);
  EXPECT_NE(Screen().find("End of search...  Press any key..."), std::string::npos);
}

TEST_F(EnigmaListTest, TodayAndTheSearchesFindTheBoardsUsers) {
  struct Case {
    void (*command)();
    std::string keys;
    Names listed;
  } cases[] = {
      {app::ListTodaysCallers, "k", {"J\x81rgen Gro\xE1", "Zo\x89 Adams"}},
      {app::SearchByName, "GRO\rk", {"J\x81rgen Gro\xE1"}},
      {app::SearchByName, "o\rk", {"J\x81rgen Gro\xE1", "Zo\x89 Adams", "Late Owl", "Nobody"}},
      {app::SearchByName, "Gone\r", {}},
      {app::SearchByCity, "dock\rk", {"Late Owl"}},
      {app::SearchByCity, "Not\r", {}},
      {app::SearchBySoundex, "Adems\rk", {"Zo\x89 Adams"}},
      {app::SearchBySoundex, "Lait\rk", {"Late Owl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    console::ClrScr();
    Type(c.keys);
    c.command();
    if (c.listed.empty()) {
      EXPECT_NE(Screen().find("No Record Found For That Search String!"), std::string::npos)
          << Screen();
    } else {
      EXPECT_EQ(ListedNames(), c.listed) << Screen();
    }
    EXPECT_FALSE(console::KeyPressed());
  }
}

}  // namespace
}  // namespace viewer_test

/*
 * Holds the menu's constant table, hands it out as a view that stays valid for the whole run, and
 * finds a command by scanning it for a typed key, so no two rows may share a letter: the first
 * match would win.
 */
#include "app/main_menu.h"

#include "app/list_commands.h"

namespace app {
namespace {

constexpr MenuCommand kMainMenu[] = {
    {'V', "View All Users", ListAllUsers, "|1U502800002E00<>", "View all users"},
    {'T', "View Today's Callers", ListTodaysCallers, "|1U502W00002C00<>", "View Today's callers"},
    {'N', "Search For User By Name", SearchByName, "|1U503K00002600<>", "Search for user by Name"},
    {'C', "Search For User By City", SearchByCity, "|1U504800001V00<>", "Search for user by City"},
    {'S', "Search For SoundEx Name", SearchBySoundex, "|1U504W00002B00<>",
     "Search for user by SoundEx name"},
    {'R', "Return to BBS", nullptr, "|1U1E6000002A00<>", "Return to "},
};
static_assert(kMainMenu[std::size(kMainMenu) - 1].run == nullptr,
              "the last command returns to the board");

}  // namespace

std::span<const MenuCommand> MainMenu() { return kMainMenu; }

const MenuCommand* FindMenuCommand(std::uint8_t key) {
  for (const MenuCommand& command : kMainMenu) {
    auto upper = static_cast<std::uint8_t>(command.key);
    // 'a' - 'A' is 32, so for 'V' (86) a typed 'v' (118) matches too.
    if (key == upper || key == upper + ('a' - 'A')) return &command;
  }
  return nullptr;
}

}  // namespace app

// The main menu, one row a command: its key, its line on the text menu, the
// command it runs and its button in the RIPscrip menu scene. The text menu,
// the key's dispatch, the menu loop's end and the scene all read this table,
// so a command is added in one place.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace app {

struct MenuCommand {
  char key;                    // upper case; its lower case works as well
  std::string_view label;      // on the text menu, after "<key> "
  void (*run)();               // nullptr: back to the board, which ends the menu
  std::string_view ripButton;  // the scene's button up to its label
  std::string_view ripLabel;   // the button's label (the board's name follows R's)
};

// The commands in the order both menus show them; the last returns to the
// board and stands apart on the text menu.
std::span<const MenuCommand> MainMenu();

// The command of a key typed at the menu (either case), or nullptr.
const MenuCommand* FindMenuCommand(std::uint8_t key);

}  // namespace app

// The viewer's spine: after door start-up it finds and counts the board's user
// file, asks whether the caller speaks RIPscrip, runs the main menu until the
// caller picks R, and says goodbye. It owns the viewer's globals below.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace app {

inline constexpr std::string_view kProgramTitle = "Ganvix 3.0";
inline constexpr std::string_view kMakerNotice = "Copyright (C) 2026 The Ganvix Project";
// Two spaces, the name and version, and the maker's notice ending in column 76.
inline constexpr std::size_t kBannerLength = 76;

// The board's main directory (configuration line 6), at most 80 bytes, ending
// in a backslash unless empty.
extern text::Text usersDir;
// Records in the user file when the door started; -1 when it did not open.
extern std::int32_t userCount;
extern bool ripEnabled;
// The key last read at the main menu.
extern std::uint8_t menuKey;
extern text::Text exitMessage;

// The whole run after door start-up; ends the program with exit code 0.
[[noreturn]] void ViewerMain();
// Second reading of the configuration file (argument 1): usersDir from line 6.
// An I/O error ends the program with the DOS error number.
void ReadUsersDir();
// Menu, key, command, until the key read at the menu is R or r.
void RunMenuLoop();
void ShowMainMenu();
void MenuItem(std::string_view key, std::string_view label);
void ShowCommandPrompt();
// n empty lines; nothing for 0.
void BlankLines(std::uint8_t n);
// Exit scene for a RIPscrip caller, the centred goodbye, exit code 0.
[[noreturn]] void ExitToBbs();

// The 76-byte banner on the text menu's red bar.
text::Text MenuBanner();

// For tests: the globals at their start values.
void ResetViewerForTest();

}  // namespace app

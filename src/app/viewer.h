// The viewer's spine: after door start-up it finds and counts the board's user
// file, asks whether the caller speaks RIPscrip, runs the main menu until the
// caller picks R, and says goodbye. Its state is the
// Door's viewer record.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace app {

inline constexpr std::string_view kProgramTitle = "Ganvix 3.0";
inline constexpr std::string_view kMakerNotice = "Copyright (C) 2026 The Ganvix Project";
// Two spaces, the name and version, and the maker's notice ending in column 76.
inline constexpr std::size_t kBannerLength = 76;

// The whole run after door start-up; ends the program with exit code 0.
[[noreturn]] void ViewerMain();
// Second reading of the configuration file (argument 1): the board's main
// directory from line 6, at most 80 bytes, ending in a backslash unless empty,
// handed to the user base (userfile::SetUsersDir).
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

}  // namespace app

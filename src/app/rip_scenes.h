// The three RIPscrip scenes for callers whose terminal answered the RIPscrip
// query: the main menu, the panel under every list page, and the goodbye with
// its progress bar. Each is a fixed run of texts through DoorWrite; the scenes
// keep no state in the door.
#pragma once

#include <string_view>

namespace app {

// Texts of our own inside the scenes, each within the room its button or
// label has on the 640 x 350 screen. The menu scene's title is the program's
// name and version, six spaces and the maker's notice of the text menu.
inline constexpr std::string_view kSceneCompanyName = "The Ganvix Project - BBS Door Software";
inline constexpr std::string_view kSceneCreditLine = "Programmed by : The Ganvix Developers";
inline constexpr std::string_view kSceneDownloadPart1 = "This program and other";
inline constexpr std::string_view kSceneMakerName = "Ganvix";
inline constexpr std::string_view kSceneDownloadPart2 = "programs can be";
inline constexpr std::string_view kSceneDownloadPart3 = "downloaded from the boards listed below.";
inline constexpr std::string_view kSceneLocationRows[3] = {
    "Harbor Light BBS                (207) 555-0131",
    "Copper Canyon Online            (520) 555-0178",
    "Northwind Exchange BBS          (612) 555-0114",
};

// Passes of the exit scene's progress loop: the bar grows one pixel a pass.
inline constexpr int kProgressPasses = 614;

// The menu scene, with "Return to " and the trimmed board name on its last
// button (that text cut to 255 bytes).
void SendMenuScene();
// The panel under a list page with its Stop and continue buttons.
void SendListHeaderScene();
// The goodbye scene, then the progress loop: up to 614 passes 10 ms apart,
// ended early by a waiting key, which is left for the next read.
void SendExitScene();

}  // namespace app

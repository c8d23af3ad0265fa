// Copies of the local text screen: rectangles moved between the console's
// video memory and a buffer, and the repaint that sends a saved whole screen
// back to the caller and to the local screen through the door output. The video
// segment and the copies are the Door's (the drop to DOS and the chat keep
// one copy each).
#pragma once

#include <array>
#include <cstdint>

namespace session {

// The segment of the text video memory (the Door's screen record): B800h,
// or B000h when the console was in monochrome mode 7 at start-up (door
// start-up sets it). Either way the cells are the console's video memory
// here; the value records which adapter the door believes it has.
constexpr std::uint16_t kColorVideoSegment = 0xB800;
constexpr std::uint16_t kMonoVideoSegment = 0xB000;

constexpr int kRowBytes = 160;
constexpr int kScreenCopyBytes = 4000;
// One whole 80 x 25 screen: per cell the character, then the attribute.
using ScreenCopy = std::array<std::uint8_t, kScreenCopyBytes>;

// Copies the rectangle (absolute screen positions from 1, whatever window is
// set) into buffer, packed row after row, two bytes per cell. The caller
// passes a rectangle inside the screen and a buffer of columns * rows * 2.
void SaveScreen(int column1, int row1, int column2, int row2, std::uint8_t* buffer);
// The same copy from buffer back into video memory.
void RestoreScreen(int column1, int row1, int column2, int row2, const std::uint8_t* buffer);

// Sends rows 1 to 22 and columns 1 to 78 of row 23 of copy through DoorWrite,
// 1838 characters with no line ends (the terminal's wrap at column 80 joins
// the rows); with ANSI on each change of attribute, starting from 0, is sent
// first as its colour sequence. Rows 24 and 25 are never sent.
void RepaintScreen(const ScreenCopy& copy);

}  // namespace session

// The sysop's status area on rows 24 and 25 of the local console: the caller's
// data or, after the Home key, a reminder of the sysop keys. It is written
// straight to the console cells, never to the caller. Its state is the
// Door's status record (the help mode, the cursor shape as first read).
#pragma once

#include <cstdint>

namespace session {

constexpr std::uint16_t kCursorShapeUnread = 0xFFFF;
constexpr std::uint16_t kCursorShapeHidden = 0x2000;
// What a visible cursor reads as: the colour adapter's underline.
constexpr std::uint16_t kCursorShapeUnderline = 0x0607;
constexpr std::uint8_t kStatusAttr = 0x70;

// Draws rows 24 and 25 in attribute 70h, blanking them first when clearFirst
// is set; leaves the output window on rows 1 to 23 and the cursor and textAttr
// as they were.
void DrawStatusLine(bool clearFirst);
void HideCursor();
void ShowCursor();

}  // namespace session

// The sysop's status area on rows 24 and 25 of the local console: the caller's
// data or, after the Home key, a reminder of the sysop keys. It is written
// straight to the console cells, never to the caller. It owns statusHelpMode
// and savedCursorShape.
#pragma once

#include <cstdint>

namespace session {

// Off: the caller's data; on: the key help. Flipped by the Home key.
extern bool statusHelpMode;
// The cursor shape as first read (start scan line high, end scan line low);
// FFFFh until the first HideCursor or ShowCursor reads it.
extern std::uint16_t savedCursorShape;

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

// For tests: statusHelpMode off, savedCursorShape unread.
void ResetStatusLineForTest();

}  // namespace session

// Door output: every text the caller sees goes to the local screen through the
// local ANSI interpreter and, for a remote caller, byte for byte to the serial
// line. Colours and cursor moves travel as ANSI sequences both ways. No state
// of its own: ansiEnabled and baudRate are read from the session record at each call.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace comm {

// The clear sent to an ANSI caller: ESC [2J, then ESC [H, because many of
// today's terminals (xterm, PuTTY, tmux) clear without moving the cursor home
// and would draw the next screen from wherever the cursor was.
inline constexpr std::string_view kAnsiClear = "\x1b[2J\x1b[H";

// Local interpreter first, then the line when the caller is remote.
void DoorWrite(std::string_view text);
// The text, then CR LF in light grey on black, then the colour of before.
void DoorWriteLn(std::string_view text);
void DoorWriteInt(std::int16_t n);
// Nothing at all when ansiEnabled is false. A background of 8 to 15 sets the
// blink bit, so the pair from DoorGetForeground/DoorGetBackground restores a
// blinking colour.
void DoorSetColor(std::int16_t foreground, std::int16_t background);
// ESC [ y ; x H; nothing at all when ansiEnabled is false.
void DoorGotoXY(std::int16_t x, std::int16_t y);
// kAnsiClear (or a form feed without ANSI), then the status area redrawn.
// The first clear an ANSI caller gets is preceded, on the line only, by
// kCallerNormalColour: a terminal whose own background is light (xterm's
// default) would clear to it and show the first screen on white.
void DoorClearScreen();
inline constexpr std::string_view kCallerNormalColour = "\x1b[0;37;40m";
std::int16_t DoorGetForeground();  // textAttr AND 0Fh
std::int16_t DoorGetBackground();  // textAttr shifted right by 4
// The full SGR sequence for the low 8 bits of attribute, 10 to 14 bytes:
// ESC [0, ;5 for blink, ;1 for bright, ;3x foreground, ;4x background, m.
text::Text AnsiColorSequence(std::int16_t attribute);
// Each byte to the serial line with PortWriteChar, first to last, in the
// caller's character set (see caller_charset.h).
void SendText(std::string_view text);
// AnsiColorSequence of foreground OR background << 4 through the local
// interpreter only.
void LocalSetColor(std::int16_t foreground, std::int16_t background);

}  // namespace comm

// The local ANSI interpreter: shows on the local console what the caller's
// terminal shows, turning colour, cursor and clear sequences into console
// actions one byte at a time. Its state is the Door's localAnsi record (the
// sequence so far and the saved cursor); a
// sequence may be split across any number of calls and is never timed out.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace comm {

// The ANSI colour number (the n of 3n and 4n) of each PC colour 0 to 7, and
// the PC colour of each ANSI number: the swap of red and blue is its own
// inverse.
constexpr std::uint8_t kAnsiPcColours[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum class AnsiState { kGround, kEscape, kBracket, kParameters };
AnsiState LocalAnsiState();

void LocalAnsiWrite(std::uint8_t byte);
// LocalAnsiWrite of each byte, first to last.
void LocalAnsiWriteText(std::string_view bytes);
// LocalAnsiWriteText of sequence, the full colour sequence of attribute (as
// AnsiColorSequence makes it). From the ground state its whole effect is
// textAttr = attribute, which is set at once; inside a sequence begun
// before, its bytes go through one by one.
void LocalAnsiWriteColour(std::string_view sequence, std::uint8_t attribute);

}  // namespace comm

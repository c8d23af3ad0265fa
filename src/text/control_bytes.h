// The control bytes the door and its host name, each under one name: the
// ASCII abbreviation.
#pragma once

#include <cstdint>

namespace text {

inline constexpr std::uint8_t kNul = 0x00;
inline constexpr std::uint8_t kBs = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kFf = 0x0C;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kSub = 0x1A;  // Ctrl-Z, the end of a DOS text file
inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kDel = 0x7F;

}  // namespace text

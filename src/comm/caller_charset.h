// The caller's character set: code page 437, as every text of the door is, or
// UTF-8, what most terminals of today speak. For a UTF-8 caller each byte
// 80h-FFh the door sends goes out as its code page 437 character in UTF-8, and
// each UTF-8 character the caller types comes in as its code page 437 byte.
// Control bytes and escape sequences pass unchanged both ways. This module
// owns the choice and the caller's character under way.
#pragma once

#include <cstdint>

#include "door/door.h"

namespace comm {

using Charset = door::CallerCharset;
enum class CharsetSetting { kCp437, kUtf8, kAuto };

// The character set the drop file names, else GANVIX_CALLER_CHARSET: "cp437",
// "utf-8" (or "utf8") or "auto"; unset is auto, and any other value is auto
// with a diagnostic.
CharsetSetting CallerCharsetSetting();

void SetCallerCharset(Charset charset);

// The bytes that carry byte on the line: byte itself for a code page 437
// caller and below 80h, else its character in UTF-8. Returns how many of the
// three of out it filled.
int EncodeForCaller(std::uint8_t byte, std::uint8_t (&out)[3]);
// Whether every byte goes out as itself: a code page 437 caller.
inline bool CallerTakesBytesUnchanged() {
  return door::Current().terminal.charset == Charset::kCp437;
}

// Takes one received byte. True with key set when a key is complete; false
// while a UTF-8 character is under way. A character without a code page 437
// byte, a broken or overlong sequence and a stray byte become "?", never a
// control byte; a byte that breaks a character off is kept as the next key.
bool DecodeFromCaller(std::uint8_t byte, std::uint8_t& key);

// A key that broke a character off waits, or a byte waits in the receive ring.
bool CallerCharReady();
// The waiting key, or the next received byte through DecodeFromCaller.
bool ReadCallerChar(std::uint8_t& key);

}  // namespace comm

// The door configuration file and the command line, the start-up messages on
// the local console, and the small tools every drop-file reader shares.
// ReadDoorConfig fills the session record (dropPath, bbsName, lockedRate, then the
// caller through the local logon or one drop-file reader) and chooses the user
// base that line 7 names; nothing here keeps state of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/command_line.h"
#include "door/drop_files.h"
#include "door/line_reader.h"
#include "text/text.h"

namespace door {

// Begins every start-up message: the byte FEh (a small filled square) and a
// blank.
inline constexpr std::string_view kStartupMark = "\xFE ";

// Reads the configuration file named by the command line's first positional
// argument and then performs the local logon ("/L" as argument 2, any case)
// or reads the drop file of the configured BBS type. Returns only on success.
void ReadDoorConfig(const CommandLine& commandLine);

// The exit code of every failed start, so the board's log and a script tell
// it from a session that ran (those end with 0).
inline constexpr int kStartupFailureExitCode = 1;

// Two BEL, the mark, message and CR LF on the local console (and outside the
// screen), then a halt with kStartupFailureExitCode, which runs the exit
// procedure.
[[noreturn]] void FailStartup(const text::Text& message);
// The same for a failure about the file at dosPath, with one host diagnostic
// line after the message: the host file tried and the drive's setting.
[[noreturn]] void FailStartupAt(const text::Text& message, std::string_view dosPath);
// The mark, message and CR LF on the local console (and outside the screen);
// start-up goes on.
void StartupNotice(const text::Text& message);

// Leading blanks skipped, then an optional sign and decimal digits making up
// the whole rest, within the signed 32-bit range; anything else gives 0.
std::int32_t TextToNumber(std::string_view text);
// The same without the blank skipping, telling whether the text is a number.
bool ParseSignedDecimal(std::string_view text, std::int32_t* value);

// Low 16 bits of a number read from a file, as a signed value.
constexpr std::int16_t Low16(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// True when the path is not empty and the file opens for reading (and closes
// again). The door never opens a file for writing, so a drop file the board
// left read-only is found like any other.
bool DropFileExists(std::string_view dosPath);

}  // namespace door

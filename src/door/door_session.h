// DoorSession: the one record of the caller and the line, filled by door
// start-up (configuration and drop file) and read by every other part of the
// door. The Door holds it (door/door.h); it starts at its defaults.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace door {

struct LogonTime {
  std::uint16_t hours = 0;
  std::uint16_t minutes = 0;
  std::uint16_t seconds = 0;
};

// A character set a drop file names for the caller's terminal.
enum class DropCharset { kNotStated, kCp437, kUtf8 };

struct DoorSession {
  text::Text userName;
  text::Text programTitle;
  bool ansiEnabled = true;
  std::int16_t securityLevel = 0;
  std::int32_t baudRate = 0;  // 0: the caller sits at the local console
  std::int16_t timeLimit = 60;
  text::Text bbsName;
  std::int32_t lockedRate = 0;
  text::Text dropPath;
  std::int16_t irqNumber = 0;
  std::int16_t comPort = 0;
  LogonTime logonTime;

  // From the command line: --drop naming the drop file itself (its name, the
  // directory going to dropPath), and --node (0: not given).
  text::Text dropFileName;
  std::int32_t commandLineNode = 0;
  // --headless: the standard streams' terminal is not the sysop's (a board
  // opened it and nobody reads it), so no view is drawn there.
  bool headless = false;
  // --local: the session is local whatever the drop file says.
  bool localOption = false;
  // Start-up failures name the drop file alone, without its directory: the
  // standard streams that show them may be the caller's.
  bool dropFileNamedAlone = false;
  // From the drop file where it gives them: the board's name (taken when
  // configuration line 3 is empty), the node number (0: not given), and a
  // descriptor the board handed over for the caller's line with its comm type
  // in DOOR32.SYS's numbering (-1: none; 0 local, 1 serial, 2 telnet), which
  // BBSDEV.DRP's socket and serial types are given in too.
  text::Text dropBbsName;
  // The board software as the drop file names it (DOOR32.SYS line 4,
  // BBSDEV.DRP line 14; empty where the file gives none).
  text::Text dropBoardSoftware;
  std::int32_t dropNode = 0;
  std::int16_t door32CommType = -1;
  std::int32_t door32Handle = -1;
  // The caller's screen as the drop file states it (0: not stated).
  std::int32_t dropScreenRows = 0;
  std::int32_t dropScreenCols = 0;
  // The caller's character set as the drop file names it (BBSDEV.DRP).
  DropCharset dropCharset = DropCharset::kNotStated;
  // --rows and --cols (0: not given), and DOOR.SYS's screen length (line 21;
  // 0: not stated), which ranks below every other statement of the size
  // (door/caller_screen.h) and so is kept apart from the drop file's own.
  std::int32_t commandLineScreenRows = 0;
  std::int32_t commandLineScreenCols = 0;
  std::int32_t doorSysScreenRows = 0;
};

// The session's node: --node, else the drop file's node number, else 1.
int NodeNumber();

// True when the caller is on the line; false when the caller sits at the
// local console (the session's rate is 0).
bool IsRemote();

}  // namespace door

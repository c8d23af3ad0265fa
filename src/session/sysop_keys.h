// The sysop's keys at the local keyboard: a plain key counts as the caller's
// input, an extended key is a command (more or less time, end the door, chat,
// drop to DOS, status help). The help-mode flag itself is the status area's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace session {

// Reads one local key. Returns its code, or 0 after an extended key, which it
// has acted on or ignored.
std::uint8_t HandleLocalKey();

// While the door must not draw for the caller (a terminal's answer is being
// read), the sysop's keys that draw nothing there act at once: F6, F7, F9
// and Home. Every other key, F10 and Alt+D among them, is kept in order and
// put back in front of the keyboard queue when the hold ends, each with the
// terminal it was typed at.
class SysopKeysOnHold {
 public:
  SysopKeysOnHold() = default;
  ~SysopKeysOnHold();
  SysopKeysOnHold(const SysopKeysOnHold&) = delete;
  SysopKeysOnHold& operator=(const SysopKeysOnHold&) = delete;
  // Takes every waiting local key.
  void Service();

 private:
  struct Run {
    std::string codes;
    console::KeySource source;
  };
  void Keep(std::string codes);
  std::vector<Run> kept_;
};

}  // namespace session

// Turning what a terminal sends into the PC's key codes: one code for an
// ordinary key (code page 437), or 0 and the scan code for an extended key.
// The view feeds these functions with what ncursesw read; they hold no state.
#pragma once

#include <string>
#include <vector>

namespace console {

// One unit of keyboard input as ncursesw delivers it: a character (Unicode) or
// a key it recognised from the terminal description (a KEY_ code).
struct TerminalInput {
  bool isKeyCode;
  int value;
};

// PC codes for a burst of input read in one go. An Esc followed within the
// burst by a letter or digit is that key with Alt; an escape sequence that the
// terminal description did not name is decoded from the usual xterm forms or
// dropped; a lone Esc at the end of the burst is Esc.
std::string TranslateTerminalInput(const std::vector<TerminalInput>& burst);

// The PC scan code for Alt with the key that types ch (letters either case,
// digits, '-' and '='), or 0 when the PC has none.
int AltScanCode(int ch);

}  // namespace console

// The fields an ENiGMA user database hands the door: any bytes as a name or a
// location (code page 437 out, at most 255 bytes, never a control byte that
// could reach the caller's terminal) and as a last-logon timestamp (nothing,
// or a well-formed MM/DD/YY HH:MM).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "userfile/user_base_enigma.h"

namespace {

bool InRange(const text::Text& field, std::size_t at, int low, int high) {
  int value = (field[at] - '0') * 10 + (field[at + 1] - '0');
  return field[at] >= '0' && field[at] <= '9' && field[at + 1] >= '0' && field[at + 1] <= '9' &&
         value >= low && value <= high;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A zone with an offset, so the conversion really moves the time.
  static const bool zoneSet = ::setenv("TZ", "GNX-2", 1) == 0;
  fuzz::Check(zoneSet, "TZ set");
  std::string_view input = fuzz::AsView(data, size);

  text::Text shown = userfile::EnigmaText(input);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    fuzz::Check(shown[i] >= 0x20 && shown[i] != 0x7F, "no control byte in a name or city");
  }
  fuzz::Check(input.empty() == shown.empty(), "a text stays a text");

  text::Text lastCall = userfile::EnigmaLastCall(input);
  if (!lastCall.empty()) {
    fuzz::Check(lastCall.size() == 14, "MM/DD/YY HH:MM is 14 bytes");
    fuzz::Check(
        lastCall[2] == '/' && lastCall[5] == '/' && lastCall[8] == ' ' && lastCall[11] == ':',
        "the separators stand where the list reads them");
    fuzz::Check(InRange(lastCall, 0, 1, 12) && InRange(lastCall, 3, 1, 31) &&
                    InRange(lastCall, 6, 0, 99) && InRange(lastCall, 9, 0, 23) &&
                    InRange(lastCall, 12, 0, 59),
                "a real date and time");
  }
  return 0;
}

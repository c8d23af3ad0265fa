// The local ANSI interpreter fed long random streams (what the door sends the
// caller, or anything a broken door output could send), in the door's window
// of rows 1 to 23. Whatever comes, the cursor stays inside the window, the
// status area on rows 24 and 25 is never touched, and the interpreter's state
// agrees with the sequence it holds.
#include <cstddef>
#include <cstdint>

#include "comm/local_ansi.h"
#include "console/console.h"
#include "door/door.h"
#include "fuzz_support.h"

namespace {

constexpr int kWindowBottom = 23;

void CheckState() {
  int rows = console::WindowBottom() - console::WindowTop() + 1;
  fuzz::Check(console::WhereX() >= 1 && console::WhereX() <= console::kScreenColumns,
              "the cursor column stays on the screen");
  fuzz::Check(console::WhereY() >= 1 && console::WhereY() <= rows,
              "the cursor row stays in the window");
  std::size_t held = door::Current().localAnsi.sequence.size();
  comm::AnsiState state = comm::LocalAnsiState();
  comm::AnsiState expected = held == 0   ? comm::AnsiState::kGround
                             : held == 1 ? comm::AnsiState::kEscape
                             : held == 2 ? comm::AnsiState::kBracket
                                         : comm::AnsiState::kParameters;
  fuzz::Check(state == expected, "the state is the length of the held sequence");
  if (held > 0)
    fuzz::Check(door::Current().localAnsi.sequence[0] == 0x1B, "a held sequence starts with ESC");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartAfresh();
  std::uint8_t* video = console::VideoMemory();
  // The status area, marked so that any write to it shows.
  for (int i = kWindowBottom * console::kScreenColumns * 2; i < console::kVideoBytes; ++i) {
    video[i] = static_cast<std::uint8_t>(0xA5 ^ i);
  }
  console::Window(1, 1, console::kScreenColumns, kWindowBottom);

  // Split into pieces as door output would hand them over: a sequence may be
  // cut anywhere, even byte by byte.
  std::size_t i = 0;
  while (i < size) {
    std::size_t piece = 1 + data[i] % 97;
    if (piece > size - i) piece = size - i;
    if (data[i] & 1) {
      comm::LocalAnsiWriteText(fuzz::AsView(data + i, piece));
    } else {
      for (std::size_t j = 0; j < piece; ++j) comm::LocalAnsiWrite(data[i + j]);
    }
    CheckState();
    i += piece;
  }
  for (int k = kWindowBottom * console::kScreenColumns * 2; k < console::kVideoBytes; ++k) {
    fuzz::Check(video[k] == static_cast<std::uint8_t>(0xA5 ^ k), "the status area is untouched");
  }
  return 0;
}

#include "session/screen_copy.h"

#include <cstring>

#include "comm/door_output.h"
#include "console/console.h"
#include "door/door.h"
#include "text/text.h"

namespace session {

static_assert(door::ScreenState{}.videoSegment == kColorVideoSegment);
static_assert(sizeof(door::ScreenState{}.shellCopy) == sizeof(ScreenCopy));
static_assert(sizeof(door::ChatState{}.screenCopy) == sizeof(ScreenCopy));

namespace {

int Offset(int column, int row) { return (row - 1) * kRowBytes + (column - 1) * 2; }

constexpr int kRepaintRows = 23;
// Row 23 stops two cells short: a write into the window's last cell would
// scroll the caller's screen, and the closing blank and backspace of the
// callers land on column 79.
constexpr int kLastRowColumns = 78;

// Collects repaint bytes into texts of at most 255 bytes for DoorWrite; a
// colour sequence never straddles two writes.
class RepaintWriter {
 public:
  void Add(std::string_view bytes) {
    if (pending_.size() + bytes.size() > text::Text::kMaxLength) Flush();
    pending_ += bytes;
  }
  void Flush() {
    if (!pending_.empty()) comm::DoorWrite(pending_);
    pending_.clear();
  }

 private:
  text::Text pending_;
};

}  // namespace

void SaveScreen(int column1, int row1, int column2, int row2, std::uint8_t* buffer) {
  const std::uint8_t* video = console::VideoMemory() + Offset(column1, row1);
  std::size_t rowBytes = static_cast<std::size_t>(column2 - column1 + 1) * 2;
  for (int row = row1; row <= row2; ++row) {
    std::memcpy(buffer, video, rowBytes);
    buffer += rowBytes;
    video += kRowBytes;
  }
}

void RestoreScreen(int column1, int row1, int column2, int row2, const std::uint8_t* buffer) {
  std::uint8_t* video = console::VideoMemory() + Offset(column1, row1);
  std::size_t rowBytes = static_cast<std::size_t>(column2 - column1 + 1) * 2;
  for (int row = row1; row <= row2; ++row) {
    std::memcpy(video, buffer, rowBytes);
    buffer += rowBytes;
    video += kRowBytes;
  }
}

void RepaintScreen(const ScreenCopy& copy) {
  bool ansi = door::Current().session.ansiEnabled;
  std::uint8_t lastAttr = 0;
  RepaintWriter out;
  for (int row = 1; row <= kRepaintRows; ++row) {
    int lastColumn = row == kRepaintRows ? kLastRowColumns : console::kScreenColumns;
    for (int column = 1; column <= lastColumn; ++column) {
      char character = static_cast<char>(copy[Offset(column, row)]);
      std::uint8_t attr = copy[Offset(column, row) + 1];
      if (ansi && attr != lastAttr) {
        lastAttr = attr;
        out.Add(comm::AnsiColorSequence(attr));
      }
      out.Add(std::string_view(&character, 1));
    }
  }
  out.Flush();
}

}  // namespace session

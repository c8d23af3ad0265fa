/*
 * Reads a text file one byte at a time through a 512-byte buffer and hands out lines and numbers.
 * The reads look at a byte with Peek, which refills the buffer when it runs out, and consume it
 * with Take, so Take is valid only after Peek has returned a byte. Once the end or a failure is
 * noted, it holds until the next Open.
 */
#include "door/line_reader.h"

#include <algorithm>

#include "door/config.h"
#include "host/dos_file.h"
#include "host/signals.h"
#include "text/control_bytes.h"

namespace door {
namespace {

constexpr int kEndOfFile = text::kSub;  // DOS text files end at Ctrl-Z
constexpr std::size_t kMaxNumberBytes = 32;

}  // namespace

LineReader::~LineReader() { Close(); }

bool LineReader::Open(std::string_view dosPath) {
  Close();
  position_ = 0;
  filled_ = 0;
  consumed_ = 0;
  atEnd_ = false;
  readFailed_ = false;
  int handle = -1;
  error_ = host::DosOpen(dosPath, host::DosOpenMode::kReadOnlyDenyNone, &handle);
  if (error_ != host::kDosOk) return false;
  handle_ = handle;
  return true;
}

int LineReader::Close() {
  if (handle_ < 0) return host::kDosOk;
  int error = host::DosClose(handle_);
  // The handle is forgotten even when the close fails, so the destructor cannot close it a second
  // time.
  handle_ = -1;
  return error;
}

int LineReader::Peek() {
  if (atEnd_) return -1;
  if (position_ == filled_) {
    consumed_ += filled_;
    // Signals act between the reads of a long file.
    host::ServicePendingSignalsIfAny();
    std::uint32_t got = 0;
    // No read asks for more than is left of the limit, so the subtraction cannot go below zero; at
    // 1048576 bytes want is 0, got stays 0 and the file ends.
    std::uint32_t want = std::min(kBufferSize, kMaxFileBytes - consumed_);
    int error = handle_ < 0 ? host::kDosInvalidHandle
                : want == 0 ? host::kDosOk
                            : host::DosRead(handle_, buffer_, want, &got);
    if (error != host::kDosOk) {
      // A reader with no open file just ends: readFailed_ stays false and error_ keeps its value.
      readFailed_ = handle_ >= 0;
      if (readFailed_) error_ = error;
      atEnd_ = true;
      return -1;
    }
    position_ = 0;
    filled_ = got;
    if (got == 0) {
      atEnd_ = true;
      return -1;
    }
  }
  int c = buffer_[position_];
  if (c == kEndOfFile) {
    atEnd_ = true;
    return -1;
  }
  return c;
}

void LineReader::SkipLineEnd() {
  int c = Peek();
  if (c == text::kCr) {
    Take();
    // Peek may refill here, so a CR and LF split between two buffers still make one line end.
    if (Peek() == text::kLf) Take();
  } else if (c == text::kLf) {
    Take();
  }
}

void LineReader::SkipRestOfLine() {
  for (int c = Peek(); c >= 0 && c != text::kCr && c != text::kLf; c = Peek()) Take();
  SkipLineEnd();
}

text::Text LineReader::ReadText(std::size_t maxLength) {
  text::Text line;
  lastLineCut_ = false;
  if (readFailed_) return line;
  // The line keeps its first maxLength bytes; the rest is read past.
  std::size_t keep = std::min(maxLength, text::Text::kMaxLength);
  for (int c = Peek(); c >= 0 && c != text::kCr && c != text::kLf; c = Peek()) {
    if (line.size() < keep) {
      line.push_back(static_cast<std::uint8_t>(c));
    } else {
      lastLineCut_ = true;
    }
    Take();
  }
  SkipLineEnd();
  if (readFailed_) line.clear();
  return line;
}

std::int32_t LineReader::ReadNumber() {
  if (readFailed_) return 0;
  int c = Peek();
  while (c >= 0 && c <= 0x20) {
    Take();
    c = Peek();
  }
  if (c < 0) return 0;
  char digits[kMaxNumberBytes];
  std::size_t count = 0;
  while (c > 0x20 && count < kMaxNumberBytes) {
    digits[count++] = static_cast<char>(c);
    Take();
    c = Peek();
  }
  // The line is passed before the text is parsed, so "38400 baud" gives 38400 and leaves the
  // reader at the next line.
  SkipRestOfLine();
  if (readFailed_) return 0;
  std::int32_t value = 0;
  if (!ParseSignedDecimal(std::string_view(digits, count), &value)) {
    readFailed_ = true;
    return 0;
  }
  return value;
}

void LineReader::SkipLines(int n) {
  for (int i = 0; i < n && !readFailed_; ++i) SkipRestOfLine();
}

}  // namespace door

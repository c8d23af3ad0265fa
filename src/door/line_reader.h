// LineReader: the sequential reader of the configuration file and the text
// drop files. A line ends at CR (one LF straight after it belongs to the line
// end) or at a lone LF, which boards on Linux write; 1Ah, the physical end or
// the first megabyte's end ends the file, so no file can keep the door reading.
// Each reader owns its open file and closes it when destroyed.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace door {

class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens a DOS path for reading only (sharing deny-none). False when it
  // cannot be opened (error() tells why); a reader already open is closed first.
  bool Open(std::string_view dosPath);
  // Closes the file; the DOS error number of the close, 0 when none was open.
  int Close();

  // The bytes up to the line end or 1Ah, at most maxLength (the rest of a
  // longer line is skipped); then past the line end. Empty at the end of the
  // file.
  text::Text ReadText(std::size_t maxLength = text::Text::kMaxLength);
  // Whether the last ReadText left bytes of its line behind (it was longer
  // than maxLength).
  bool lastLineCut() const { return lastLineCut_; }
  // True when no byte is left to read: the physical end, 1Ah, the first
  // megabyte's end, or a failed read.
  bool AtEnd() { return Peek() < 0; }
  // Skips control bytes and blanks (empty lines too), takes up to 32 bytes
  // above 20h as the number's text and moves past the end of its line. 0 at
  // the end of the file; a text that is not a number gives 0 and sets
  // readFailed.
  std::int32_t ReadNumber();
  // Moves past the end of the current line n times.
  void SkipLines(int n);

  // Set by a bad number or a device read error; from then on every operation
  // does nothing and yields an empty text or 0.
  bool readFailed() const { return readFailed_; }
  // The DOS error number of the failed open or device read; 0 when there was
  // none (a bad number sets readFailed without an error number).
  int error() const { return error_; }

 private:
  static constexpr std::uint32_t kBufferSize = 512;
  // No configuration or drop file is near this long; what lies beyond is
  // taken as the end of the file.
  static constexpr std::uint32_t kMaxFileBytes = 1024 * 1024;

  // The next byte without taking it; -1 at the end of the file (1Ah, the
  // physical end or a read error).
  int Peek();
  void Take() { ++position_; }
  void SkipLineEnd();
  void SkipRestOfLine();

  int handle_ = -1;
  std::uint8_t buffer_[kBufferSize] = {};
  std::uint32_t position_ = 0;
  std::uint32_t filled_ = 0;
  std::uint32_t consumed_ = 0;  // bytes read from the file before this buffer
  bool atEnd_ = false;
  bool readFailed_ = false;
  bool lastLineCut_ = false;
  int error_ = 0;
};

}  // namespace door

// LineReader over arbitrary file bytes, driven by a script of reads taken from
// the input, each result compared with an in-memory model of the reader. The
// reader fills a 512-byte buffer, so line ends, 1Ah and numbers that straddle a
// refill are where it can go wrong.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/config.h"
#include "door/line_reader.h"
#include "fuzz_support.h"
#include "support/fresh_machine.h"

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEof = 0x1A;

// The reader's contract on a string held in memory.
class ModelReader {
 public:
  explicit ModelReader(std::string_view bytes) : bytes_(bytes) {
    std::size_t eof = bytes.find(static_cast<char>(kEof));
    end_ = eof == std::string_view::npos ? bytes.size() : eof;
  }

  std::string ReadText() {
    if (failed_) return {};
    std::string line;
    while (pos_ < end_ && !IsLineEnd(At(pos_))) {
      if (line.size() < 255) line.push_back(bytes_[pos_]);
      ++pos_;
    }
    SkipLineEnd();
    return line;
  }

  std::int32_t ReadNumber() {
    if (failed_) return 0;
    while (pos_ < end_ && At(pos_) <= 0x20) ++pos_;
    if (pos_ == end_) return 0;
    std::string digits;
    while (pos_ < end_ && At(pos_) > 0x20 && digits.size() < 32) digits.push_back(bytes_[pos_++]);
    while (pos_ < end_ && !IsLineEnd(At(pos_))) ++pos_;
    SkipLineEnd();
    std::int32_t value = 0;
    if (!door::ParseSignedDecimal(digits, &value)) {
      failed_ = true;
      return 0;
    }
    return value;
  }

  void SkipLines(int n) {
    for (int i = 0; i < n && !failed_; ++i) {
      while (pos_ < end_ && !IsLineEnd(At(pos_))) ++pos_;
      SkipLineEnd();
    }
  }

  bool failed() const { return failed_; }

 private:
  static bool IsLineEnd(std::uint8_t c) { return c == kCr || c == kLf; }
  std::uint8_t At(std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }
  void SkipLineEnd() {
    if (pos_ < end_ && At(pos_) == kCr) {
      ++pos_;
      if (pos_ < end_ && At(pos_) == kLf) ++pos_;
    } else if (pos_ < end_ && At(pos_) == kLf) {
      ++pos_;
    }
  }

  std::string_view bytes_;
  std::size_t end_ = 0;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte 0: how many script bytes follow (at most 63); the rest is the file.
  if (size == 0) return 0;
  testing_support::FreshMachine();
  std::size_t scriptLength = std::min<std::size_t>(data[0] % 64, size - 1);
  const std::uint8_t* script = data + 1;
  std::string_view file = fuzz::AsView(data + 1 + scriptLength, size - 1 - scriptLength);
  fuzz::WriteDriveFile("LINES.TXT", file);

  door::LineReader reader;
  fuzz::Check(reader.Open("C:\\lines.txt"), "the file opens");
  ModelReader model(file);
  // Without a script the reader reads texts to the end, as a drop file would.
  std::size_t steps = scriptLength == 0 ? 64 : scriptLength;
  for (std::size_t i = 0; i < steps; ++i) {
    std::uint8_t op = scriptLength == 0 ? 0 : script[i];
    switch (op % 4) {
      case 0:
      case 1:
        fuzz::Check(reader.ReadText().view() == model.ReadText(), "ReadText matches the model");
        break;
      case 2:
        fuzz::Check(reader.ReadNumber() == model.ReadNumber(), "ReadNumber matches the model");
        break;
      default:
        reader.SkipLines(op >> 4);
        model.SkipLines(op >> 4);
        break;
    }
    fuzz::Check(reader.readFailed() == model.failed(), "readFailed matches the model");
  }
  reader.Close();
  return 0;
}

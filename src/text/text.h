// Text: the door's byte string, at most 255 bytes of code page 437, carried
// without translation. Every operation that lengthens a Text keeps its first
// 255 bytes, so callers never have to check lengths themselves.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace text {

class Text {
 public:
  static constexpr std::size_t kMaxLength = 255;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  Text() = default;
  // A copy takes the length and the bytes up to it, never the unused rest.
  Text(const Text& other) : length_(other.length_) { std::memcpy(bytes_, other.bytes_, length_); }
  Text& operator=(const Text& other) {
    length_ = other.length_;
    std::memmove(bytes_, other.bytes_, length_);
    return *this;
  }
  Text(std::string_view s) { Assign(s); }             // NOLINT: implicit on purpose
  Text(const char* s) : Text(std::string_view(s)) {}  // NOLINT
  Text(std::size_t count, char c) { resize(count, c); }

  std::size_t size() const { return length_; }
  std::size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  // No zero byte is kept after the text, so use this together with size().
  const char* data() const { return bytes_; }
  const char* begin() const { return bytes_; }
  const char* end() const { return bytes_ + length_; }
  std::string_view view() const { return std::string_view(bytes_, length_); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT

  // Byte at i (0-based) as an unsigned code.
  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }
  // The Text must not be empty; AddBackslash tests empty() first.
  std::uint8_t back() const { return static_cast<std::uint8_t>(bytes_[length_ - 1]); }
  void Set(std::size_t i, std::uint8_t c) {
    if (i < length_) bytes_[i] = static_cast<char>(c);
  }

  void clear() { length_ = 0; }
  void push_back(char c) {
    if (length_ < kMaxLength) bytes_[length_++] = c;
  }
  void push_back(std::uint8_t c) { push_back(static_cast<char>(c)); }
  void pop_back() {
    if (length_ > 0) --length_;
  }
  void resize(std::size_t n, char fill = ' ') {
    n = std::min(n, kMaxLength);
    // Runs only when growing: from 250 bytes, resize(300) fills indexes 250 to 254. Shrinking just
    // lowers the length.
    for (std::size_t i = length_; i < n; ++i) bytes_[i] = fill;
    length_ = static_cast<std::uint8_t>(n);
  }

  Text& operator+=(std::string_view s) {
    // With 250 bytes held, room is 5, so appending 10 bytes copies the first 5.
    std::size_t room = kMaxLength - length_;
    std::size_t n = std::min(room, s.size());
    if (n > 0) std::memcpy(bytes_ + length_, s.data(), n);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  Text& operator+=(const Text& t) { return *this += t.view(); }
  Text& operator+=(const char* s) { return *this += std::string_view(s); }
  Text& operator+=(char c) {
    push_back(c);
    return *this;
  }

  // Bytes from pos (0-based), at most n of them; empty when pos is past the end.
  Text substr(std::size_t pos, std::size_t n = npos) const {
    // string_view::substr throws when pos is beyond the end. AfterFirstWord relies on this test:
    // without a blank it asks for size() + 1.
    if (pos >= length_) return Text();
    return Text(view().substr(pos, n));
  }

  friend Text operator+(Text a, std::string_view b) { return a += b; }
  friend Text operator+(Text a, const Text& b) { return a += b.view(); }
  friend Text operator+(Text a, const char* b) { return a += std::string_view(b); }
  friend Text operator+(Text a, char b) { return a += b; }
  friend Text operator+(std::string_view a, const Text& b) { return Text(a) += b.view(); }
  friend Text operator+(const char* a, const Text& b) { return Text(a) += b.view(); }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) {
    // Bytes compare as unsigned codes, so 0x80 and up sort after ASCII, and a prefix sorts before
    // the longer text.
    return a.view().compare(b.view()) <=> 0;
  }

 private:
  void Assign(std::string_view s) {
    length_ = 0;
    *this += s;
  }

  // Only the first length_ bytes are ever read: the rest is left as it is, so
  // making or copying a Text costs its length, not 255 bytes.
  std::uint8_t length_ = 0;
  char bytes_[kMaxLength];
};

}  // namespace text

// The attach protocol between a door and a sysop's client on another terminal
// (docs/attach.md, "The protocol"): framed messages over a Unix stream socket, each a
// type byte and a 16-bit little-endian payload length. This module encodes and
// decodes them and holds no state beyond the reader a caller owns.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace attach {

constexpr std::uint16_t kProtocolVersion = 1;
constexpr std::string_view kHelloMagic = "GNVX";
constexpr std::size_t kHeaderBytes = 3;

enum class MessageType : std::uint8_t {
  // Client to door.
  kHello = 0x01,       // magic, version (u16), mode
  kKeys = 0x02,        // PC key codes; an extended key is 0 and its scan code
  kDetach = 0x03,      // empty: the client lets go and closes
  kShellInput = 0x04,  // bytes typed into the shell
  kShellSize = 0x05,   // rows (u16), columns (u16) of the client's terminal
  // Door to client.
  kWelcome = 0x81,      // version (u16), mode granted
  kRefused = 0x82,      // version (u16), UTF-8 reason
  kScreen = 0x83,       // cursor column, row, visibility; then rows (index, 160 bytes)
  kInfo = 0x84,         // UTF-8 "key=value" lines
  kBell = 0x85,         // empty
  kShellStart = 0x86,   // empty: the shell now owns the client's terminal
  kShellOutput = 0x87,  // bytes the shell wrote
  kShellEnd = 0x88,     // empty
  kEnded = 0x89,        // UTF-8 ending line; the door closes after it
};

enum class Mode : std::uint8_t {
  kInfo = 0,   // one Info message, then the door closes
  kWatch = 1,  // screens only
  kKeys = 2,   // screens, and the keys of the door's own keyboard
};

// The largest payload a side accepts of each type; anything larger closes the
// connection. The screen holds every row at most.
constexpr std::size_t kRowBytes = console::kScreenColumns * 2;
constexpr std::size_t kMaxScreenPayload = 3 + console::kScreenRows * (1 + kRowBytes);
constexpr std::size_t kMaxKeysPayload = 256;
constexpr std::size_t kMaxShellChunk = 4096;
constexpr std::size_t kMaxTextPayload = 1024;
// The largest payload of any type: what a reader must hold.
constexpr std::size_t kMaxPayload = kMaxScreenPayload;

// The largest payload a message of type may have, or nullopt for a type
// unknown to this version.
std::optional<std::size_t> MaxPayload(std::uint8_t type);

struct Message {
  std::uint8_t type = 0;
  std::string payload;
};

// Appends one framed message to out.
void AppendMessage(std::string& out, MessageType type, std::string_view payload);

// Takes bytes as they arrive and hands out whole messages. A message of an
// unknown type, or longer than its type allows, is an error that stays: the
// peer is no longer trusted.
class MessageReader {
 public:
  // Bytes the reader can take now without growing past one whole message.
  std::size_t Room() const;
  void Feed(std::string_view bytes);
  // The next whole message, or nullopt when none is complete (see failed()).
  std::optional<Message> Next();
  bool failed() const { return failed_; }
  // Bytes of an incomplete message still held.
  std::size_t Held() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool failed_ = false;
};

std::string EncodeHello(std::uint16_t version, Mode mode);
struct Hello {
  std::uint16_t version;
  std::uint8_t mode;
};
// Reads a Hello payload: nullopt when it is not one (wrong magic or length).
std::optional<Hello> DecodeHello(std::string_view payload);

std::string EncodeVersioned(std::uint16_t version, std::string_view rest);
// Splits a Welcome or Refused payload into version and the rest.
std::optional<std::pair<std::uint16_t, std::string>> DecodeVersioned(std::string_view payload);

// What a client shows: the cells and the cursor (absolute, 1-based).
struct ScreenState {
  std::array<std::uint8_t, console::kVideoBytes> cells{};
  std::uint8_t cursorColumn = 1;
  std::uint8_t cursorRow = 1;
  bool cursorVisible = true;
};

// A Screen payload with the rows of now that differ from before (every row
// when before is nullptr); nullopt when nothing differs at all.
std::optional<std::string> EncodeScreen(const ScreenState& now, const ScreenState* before);
// Applies a Screen payload to state; false (state untouched) when malformed.
bool ApplyScreen(std::string_view payload, ScreenState& state);

// Splits a 16-bit pair (rows, columns).
std::string EncodeSize(std::uint16_t rows, std::uint16_t columns);
std::optional<std::pair<std::uint16_t, std::uint16_t>> DecodeSize(std::string_view payload);

// Keys payloads: a 0 must be followed by its scan code in the same message.
bool KeysWellFormed(std::string_view payload);

// The value of key in "key=value" lines, empty when absent.
std::string InfoValue(std::string_view info, std::string_view key);

}  // namespace attach

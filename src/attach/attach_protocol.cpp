#include "attach/attach_protocol.h"

#include <cstring>

namespace attach {
namespace {

struct TypeLimit {
  MessageType type;
  std::size_t maxPayload;
};

// One row per message type of this version.
constexpr TypeLimit kTypeLimits[] = {
    {MessageType::kHello, 4 + 2 + 1},
    {MessageType::kKeys, kMaxKeysPayload},
    {MessageType::kDetach, 0},
    {MessageType::kShellInput, kMaxShellChunk},
    {MessageType::kShellSize, 4},
    {MessageType::kWelcome, 3},
    {MessageType::kRefused, 2 + kMaxTextPayload},
    {MessageType::kScreen, kMaxScreenPayload},
    {MessageType::kInfo, kMaxTextPayload},
    {MessageType::kBell, 0},
    {MessageType::kShellStart, 0},
    {MessageType::kShellOutput, kMaxShellChunk},
    {MessageType::kShellEnd, 0},
    {MessageType::kEnded, kMaxTextPayload},
};

void AppendU16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

std::uint16_t ReadU16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

std::optional<std::size_t> MaxPayload(std::uint8_t type) {
  for (const TypeLimit& limit : kTypeLimits) {
    if (static_cast<std::uint8_t>(limit.type) == type) return limit.maxPayload;
  }
  return std::nullopt;
}

void AppendMessage(std::string& out, MessageType type, std::string_view payload) {
  out.push_back(static_cast<char>(type));
  AppendU16(out, static_cast<std::uint16_t>(payload.size()));
  out.append(payload);
}

std::size_t MessageReader::Room() const {
  if (failed_) return 0;
  std::size_t held = Held();
  std::size_t whole = kHeaderBytes + kMaxPayload;
  return held >= whole ? 0 : whole - held;
}

void MessageReader::Feed(std::string_view bytes) {
  if (failed_) return;
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<Message> MessageReader::Next() {
  if (failed_) return std::nullopt;
  std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
  if (held.empty()) return std::nullopt;
  // The type is checked as soon as it arrives, the length as soon as it does:
  // a peer cannot make the reader wait for a message it would refuse anyway.
  std::optional<std::size_t> limit = MaxPayload(static_cast<std::uint8_t>(held[0]));
  if (!limit) {
    failed_ = true;
    return std::nullopt;
  }
  if (held.size() < kHeaderBytes) return std::nullopt;
  std::size_t length = ReadU16(held, 1);
  if (length > *limit) {
    failed_ = true;
    return std::nullopt;
  }
  if (held.size() < kHeaderBytes + length) return std::nullopt;
  Message message{static_cast<std::uint8_t>(held[0]),
                  std::string(held.substr(kHeaderBytes, length))};
  start_ += kHeaderBytes + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > kMaxPayload) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return message;
}

std::string EncodeHello(std::uint16_t version, Mode mode) {
  std::string out(kHelloMagic);
  AppendU16(out, version);
  out.push_back(static_cast<char>(mode));
  return out;
}

std::optional<Hello> DecodeHello(std::string_view payload) {
  if (payload.size() != kHelloMagic.size() + 3 || payload.substr(0, 4) != kHelloMagic) {
    return std::nullopt;
  }
  return Hello{ReadU16(payload, 4), static_cast<std::uint8_t>(payload[6])};
}

std::string EncodeVersioned(std::uint16_t version, std::string_view rest) {
  std::string out;
  AppendU16(out, version);
  out.append(rest);
  return out;
}

std::optional<std::pair<std::uint16_t, std::string>> DecodeVersioned(std::string_view payload) {
  if (payload.size() < 2) return std::nullopt;
  return std::make_pair(ReadU16(payload, 0), std::string(payload.substr(2)));
}

std::optional<std::string> EncodeScreen(const ScreenState& now, const ScreenState* before) {
  std::string out;
  out.push_back(static_cast<char>(now.cursorColumn));
  out.push_back(static_cast<char>(now.cursorRow));
  out.push_back(now.cursorVisible ? 1 : 0);
  bool changed = before == nullptr || before->cursorColumn != now.cursorColumn ||
                 before->cursorRow != now.cursorRow || before->cursorVisible != now.cursorVisible;
  for (int row = 0; row < console::kScreenRows; ++row) {
    const std::uint8_t* cells = now.cells.data() + row * kRowBytes;
    if (before != nullptr &&
        std::memcmp(cells, before->cells.data() + row * kRowBytes, kRowBytes) == 0) {
      continue;
    }
    changed = true;
    out.push_back(static_cast<char>(row + 1));
    out.append(reinterpret_cast<const char*>(cells), kRowBytes);
  }
  if (!changed) return std::nullopt;
  return out;
}

bool ApplyScreen(std::string_view payload, ScreenState& state) {
  if (payload.size() < 3 || (payload.size() - 3) % (1 + kRowBytes) != 0) return false;
  auto column = static_cast<std::uint8_t>(payload[0]);
  auto row = static_cast<std::uint8_t>(payload[1]);
  auto visible = static_cast<std::uint8_t>(payload[2]);
  if (column < 1 || column > console::kScreenColumns || row < 1 || row > console::kScreenRows ||
      visible > 1) {
    return false;
  }
  for (std::size_t at = 3; at < payload.size(); at += 1 + kRowBytes) {
    auto index = static_cast<std::uint8_t>(payload[at]);
    if (index < 1 || index > console::kScreenRows) return false;
  }
  state.cursorColumn = column;
  state.cursorRow = row;
  state.cursorVisible = visible == 1;
  for (std::size_t at = 3; at < payload.size(); at += 1 + kRowBytes) {
    auto index = static_cast<std::uint8_t>(payload[at]);
    std::memcpy(state.cells.data() + (index - 1) * kRowBytes, payload.data() + at + 1, kRowBytes);
  }
  return true;
}

std::string EncodeSize(std::uint16_t rows, std::uint16_t columns) {
  std::string out;
  AppendU16(out, rows);
  AppendU16(out, columns);
  return out;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> DecodeSize(std::string_view payload) {
  if (payload.size() != 4) return std::nullopt;
  return std::make_pair(ReadU16(payload, 0), ReadU16(payload, 2));
}

bool KeysWellFormed(std::string_view payload) {
  if (payload.empty()) return false;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] == '\0' && ++i == payload.size()) return false;
  }
  return true;
}

std::string InfoValue(std::string_view info, std::string_view key) {
  while (!info.empty()) {
    std::size_t end = info.find('\n');
    std::string_view line = info.substr(0, end);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      return std::string(line.substr(key.size() + 1));
    }
    if (end == std::string_view::npos) break;
    info.remove_prefix(end + 1);
  }
  return "";
}

}  // namespace attach

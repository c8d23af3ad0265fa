// The telnet side of a caller's line that is a telnet connection, as a telnet
// modem or FOSSIL driver did it beside a DOS door: received commands, option
// negotiation and subnegotiations are taken out of the data, options are
// answered once each without loops (the RFC 1143 way), 0xFF is doubled on the
// way out and, outside BINARY, a CR not followed by LF goes out as CR NUL. No
// I/O: the host line feeds it bytes and sends what it gives. Each TelnetCodec
// owns its own state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

namespace telnet {
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kGa = 249;
constexpr std::uint8_t kNop = 241;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionEcho = 1;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;
}  // namespace telnet

class TelnetCodec {
 public:
  // The door's side starts as the board left it: the door echoes and
  // suppresses go-ahead (what every board agrees before a door runs);
  // nothing else is on until the peer asks.
  TelnetCodec();

  // Takes received bytes: data bytes are appended to data, answers to the
  // peer's option requests to reply.
  void Receive(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
               std::vector<std::uint8_t>& reply);
  // Encodes one data byte for sending, appending to out. A CR is held until
  // the next byte shows whether LF follows; EndOfOutput sends a held CR.
  void Send(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void EndOfOutput(std::vector<std::uint8_t>& out);

  // Whether an option is on: on the door's side (WILL) or the peer's (DO).
  bool LocalEnabled(std::uint8_t option) const { return local_[option]; }
  bool RemoteEnabled(std::uint8_t option) const { return remote_[option]; }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  bool heldCr_ = false;
  bool local_[256] = {};
  bool remote_[256] = {};
};

}  // namespace platform

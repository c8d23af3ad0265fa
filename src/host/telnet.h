// The telnet side of a caller's line that is a telnet connection: the door is
// the server of the session. Received commands, option negotiation and
// subnegotiations are taken out of the data; options are negotiated the RFC
// 1143 way (the Q method: a request that matches the state gets no answer, so
// nothing ever loops); the door agrees to echo and to suppress go-ahead (it
// works a key at a time), takes BINARY and the peer's window size (NAWS) and
// refuses the rest. 0xFF is doubled on the way out and, outside BINARY, a CR
// not followed by LF goes out as CR NUL. No I/O: the host line feeds it bytes
// and sends what it gives. Each TelnetCodec owns its own state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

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
constexpr std::uint8_t kOptionTerminalType = 24;
constexpr std::uint8_t kOptionWindowSize = 31;
}  // namespace telnet

// The window size a peer reported (RFC 1073); 0 in a field means the peer does
// not know it.
struct TelnetWindowSize {
  bool known = false;
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
};

class TelnetCodec {
 public:
  enum class Start {
    // A connection someone else made and handed over (a board's socket, a
    // pty or standard streams behind a bridge): a board may have negotiated
    // already, or not at all, so the door does not know any option's state.
    // It asks nothing; the first request for each option is answered, what
    // follows the Q method.
    kHandedOver,
    // A connection the door opened itself: every option starts off and
    // Offer() asks for the door's echo and go-ahead suppression both ways.
    kOpenedByDoor,
  };

  explicit TelnetCodec(Start start = Start::kHandedOver);

  // The door's own requests on a connection it opened: WILL ECHO, WILL SGA,
  // DO SGA, appended to out. Nothing on a handed-over connection.
  void Offer(std::vector<std::uint8_t>& out);

  // Takes received bytes: data bytes are appended to data, answers to the
  // peer's option requests to reply. A request that arrives while reply holds
  // replyLimit bytes or more is dropped whole (no answer, no change of state),
  // so a peer that sends requests and never reads costs no memory.
  void Receive(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data,
               std::vector<std::uint8_t>& reply, std::size_t replyLimit = SIZE_MAX);
  // Encodes one data byte for sending, appending to out. A CR is held until
  // the next byte shows whether LF follows; EndOfOutput sends a held CR.
  void Send(std::uint8_t byte, std::vector<std::uint8_t>& out);
  void EndOfOutput(std::vector<std::uint8_t>& out);

  // Whether an option is known to be on: on the door's side (WILL) or the
  // peer's (DO).
  bool LocalEnabled(std::uint8_t option) const { return us_[option] == State::kYes; }
  bool RemoteEnabled(std::uint8_t option) const { return him_[option] == State::kYes; }
  // The last window size the peer sent, once it may send one.
  const TelnetWindowSize& windowSize() const { return windowSize_; }
  // Requests dropped because the replies were full.
  std::uint64_t droppedRequests() const { return droppedRequests_; }

 private:
  // One side of one option. kUnknown only on a handed-over connection, until
  // the peer's first request for the option.
  enum class State : std::uint8_t { kUnknown, kNo, kYes, kWantYes };
  enum class Parse { kData, kIac, kOption, kSub, kSubIac };
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);
  void EndSubnegotiation();

  Parse parse_ = Parse::kData;
  std::uint8_t verb_ = 0;
  bool heldCr_ = false;
  State us_[256] = {};
  State him_[256] = {};
  // The subnegotiation being received: its first bytes (option and value),
  // how many came, and whether it broke off (IAC and a byte other than IAC
  // or SE).
  std::uint8_t sub_[6] = {};
  std::size_t subLength_ = 0;
  bool subBroken_ = false;
  TelnetWindowSize windowSize_;
  std::uint64_t droppedRequests_ = 0;
};

}  // namespace host

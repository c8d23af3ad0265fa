// The telnet codec against a model written another way. The first input byte
// picks how the rest is cut into reads (the codec keeps its state between
// them), by its top bit whether the door opened the connection (every option
// off, its own requests sent first) or it was handed over (no option's state
// known), and by the next bit whether the answers may grow without a limit or
// stop at a small one; the model parses
// the whole input at once. Both must give the same data bytes, the same
// option answers and the same window size. The same bytes, sent as data, must
// go out as the model encodes them: 0xFF doubled, a CR without LF after it
// padded with NUL (outside BINARY, which the input may have turned on).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/telnet.h"

namespace {

constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240, kCr = 13, kLf = 10;

// One side of one option: not known yet, off, on, or asked for by the door.
enum Side { kUnknown, kOff, kOn, kAsked };

struct Model {
  Side local[256];   // the door's side: WILL
  Side remote[256];  // the peer's side: DO
  std::size_t limit;
  std::string data;
  std::string reply;
  bool sizeKnown = false;
  unsigned columns = 0, rows = 0;

  Model(bool opened, std::size_t replyLimit) : limit(replyLimit) {
    for (int i = 0; i < 256; ++i) local[i] = remote[i] = opened ? kOff : kUnknown;
    if (opened) local[1] = local[3] = remote[3] = kAsked;
  }

  void Negotiate(std::uint8_t verb, std::uint8_t option) {
    if (reply.size() >= limit) return;  // dropped whole
    bool doorSide = verb == kDo || verb == kDont;
    bool want = verb == kDo || verb == kWill;
    Side& side = doorSide ? local[option] : remote[option];
    if (side == kAsked) {
      side = want ? kOn : kOff;
      return;
    }
    if (side == (want ? kOn : kOff)) return;
    bool allowed = doorSide ? (option == 0 || option == 1 || option == 3)
                            : (option == 0 || option == 3 || option == 31);
    bool agreed = want && allowed;
    side = agreed ? kOn : kOff;
    std::uint8_t answer = doorSide ? (agreed ? kWill : kWont) : (agreed ? kDo : kDont);
    reply += static_cast<char>(kIac);
    reply += static_cast<char>(answer);
    reply += static_cast<char>(option);
  }

  void Subnegotiation(const std::string& value, bool broken) {
    if (broken || value.size() != 5 || static_cast<std::uint8_t>(value[0]) != 31) return;
    if (remote[31] != kOn && remote[31] != kUnknown) return;
    auto byte = [&](int i) { return static_cast<unsigned>(static_cast<std::uint8_t>(value[i])); };
    sizeKnown = true;
    columns = byte(1) * 256 + byte(2);
    rows = byte(3) * 256 + byte(4);
  }

  void Parse(const std::uint8_t* in, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
      if (in[i] != kIac) {
        data += static_cast<char>(in[i++]);
        continue;
      }
      if (i + 1 >= n) return;
      std::uint8_t c = in[i + 1];
      if (c == kIac) {
        data += static_cast<char>(kIac);
        i += 2;
      } else if (c >= kWill) {
        if (i + 2 >= n) return;
        Negotiate(c, in[i + 2]);
        i += 3;
      } else if (c == kSb) {
        std::string value;
        bool broken = false;
        std::size_t j = i + 2;
        for (;;) {
          if (j >= n) return;
          if (in[j] != kIac) {
            value += static_cast<char>(in[j++]);
            continue;
          }
          if (j + 1 >= n) return;
          if (in[j + 1] == kSe) break;
          if (in[j + 1] == kIac) {
            value += static_cast<char>(kIac);
          } else {
            broken = true;
          }
          j += 2;
        }
        Subnegotiation(value, broken);
        i = j + 2;
      } else {
        i += 2;
      }
    }
  }

  std::string Encode(const std::uint8_t* in, std::size_t n) const {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      out += static_cast<char>(in[i]);
      if (in[i] == kIac) out += static_cast<char>(kIac);
      if (in[i] == kCr && local[0] != kOn && !(i + 1 < n && in[i + 1] == kLf)) out += '\0';
    }
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = (data[0] % 7) + 1;
  bool opened = (data[0] & 0x80) != 0;
  std::size_t limit = (data[0] & 0x40) != 0 ? 12 : SIZE_MAX;
  const std::uint8_t* in = data + 1;
  std::size_t n = size - 1;

  host::TelnetCodec codec(opened ? host::TelnetCodec::Start::kOpenedByDoor
                                 : host::TelnetCodec::Start::kHandedOver);
  std::vector<std::uint8_t> offers;
  codec.Offer(offers);
  fuzz::Check(std::string(offers.begin(), offers.end()) ==
                  (opened ? std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03") : std::string()),
              "offers only on a connection the door opened");
  std::vector<std::uint8_t> got, reply;
  for (std::size_t at = 0; at < n; at += piece) {
    std::size_t take = n - at < piece ? n - at : piece;
    codec.Receive(in + at, take, got, reply, limit);
  }
  Model model(opened, limit);
  model.Parse(in, n);
  fuzz::Check(std::string(got.begin(), got.end()) == model.data,
              "data bytes as the model has them");
  fuzz::Check(std::string(reply.begin(), reply.end()) == model.reply,
              "option answers as the model has them");
  fuzz::Check(reply.size() < limit || reply.size() - limit < 3, "answers stop at the limit");
  const host::TelnetWindowSize& window = codec.windowSize();
  fuzz::Check(window.known == model.sizeKnown && window.columns == model.columns &&
                  window.rows == model.rows,
              "window size as the model has it");

  std::vector<std::uint8_t> wire;
  for (std::size_t i = 0; i < n; ++i) codec.Send(in[i], wire);
  codec.EndOfOutput(wire);
  fuzz::Check(std::string(wire.begin(), wire.end()) == model.Encode(in, n),
              "sent bytes as the model encodes them");
  return 0;
}

// The telnet codec against a model written another way. The first input byte
// picks how the rest is cut into reads (the codec keeps its state between
// them) and, by its top bit, whether the door opened the connection itself
// (and so asks for its options first) or was handed it; the model parses the
// whole input at once. Both must give the same data bytes, the same requests
// of the door's own and the same option answers. The same bytes, sent as data, must
// go out as the model encodes them: 0xFF doubled, a CR without LF after it
// padded with NUL (outside BINARY, which the input may have turned on).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/telnet.h"

namespace {

constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240, kCr = 13, kLf = 10;

struct Model {
  // One side of one option: not known yet (a handed-over connection), off,
  // on, or asked for by the door and not answered yet.
  enum Side : std::uint8_t { kUnknown, kOff, kOn, kAsked };
  Side local[256];   // the door's side: WILL
  Side remote[256];  // the peer's side: DO
  std::string data;
  std::string reply;
  std::string offer;

  explicit Model(bool openedByDoor) {
    for (int i = 0; i < 256; ++i) local[i] = remote[i] = openedByDoor ? kOff : kUnknown;
    if (openedByDoor) {
      local[1] = local[3] = remote[3] = kAsked;
      offer = {static_cast<char>(kIac), static_cast<char>(kWill), 1,
               static_cast<char>(kIac), static_cast<char>(kWill), 3,
               static_cast<char>(kIac), static_cast<char>(kDo),   3};
    }
  }

  void Negotiate(std::uint8_t verb, std::uint8_t option) {
    bool doorSide = verb == kDo || verb == kDont;
    bool want = verb == kDo || verb == kWill;
    Side& side = doorSide ? local[option] : remote[option];
    if (side == kAsked) {
      side = want ? kOn : kOff;
      return;
    }
    if (want ? side == kOn : side == kOff) return;
    bool allowed = want && (doorSide ? (option == 0 || option == 1 || option == 3)
                                     : (option == 0 || option == 3 || option == 31));
    side = allowed ? kOn : kOff;
    std::uint8_t answer = doorSide ? (allowed ? kWill : kWont) : (allowed ? kDo : kDont);
    reply += static_cast<char>(kIac);
    reply += static_cast<char>(answer);
    reply += static_cast<char>(option);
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
        std::size_t j = i + 2;
        for (;;) {
          if (j >= n) return;
          if (in[j] != kIac) {
            ++j;
            continue;
          }
          if (j + 1 >= n) return;
          if (in[j + 1] == kSe) break;
          j += 2;
        }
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
  bool openedByDoor = (data[0] & 0x80) != 0;
  const std::uint8_t* in = data + 1;
  std::size_t n = size - 1;

  platform::TelnetCodec codec(openedByDoor ? platform::TelnetCodec::Start::kOpenedByDoor
                                           : platform::TelnetCodec::Start::kHandedOver);
  std::vector<std::uint8_t> got, reply, offer;
  codec.Offer(offer);
  for (std::size_t at = 0; at < n; at += piece) {
    std::size_t take = n - at < piece ? n - at : piece;
    codec.Receive(in + at, take, got, reply);
  }
  Model model(openedByDoor);
  model.Parse(in, n);
  fuzz::Check(std::string(offer.begin(), offer.end()) == model.offer,
              "the door's own requests as the model has them");
  fuzz::Check(std::string(got.begin(), got.end()) == model.data,
              "data bytes as the model has them");
  fuzz::Check(std::string(reply.begin(), reply.end()) == model.reply,
              "option answers as the model has them");

  std::vector<std::uint8_t> wire;
  for (std::size_t i = 0; i < n; ++i) codec.Send(in[i], wire);
  codec.EndOfOutput(wire);
  fuzz::Check(std::string(wire.begin(), wire.end()) == model.Encode(in, n),
              "sent bytes as the model encodes them");
  return 0;
}

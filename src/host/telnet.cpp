#include "host/telnet.h"

#include <algorithm>

#include "text/control_bytes.h"

namespace host {
namespace {

using namespace telnet;

// What the door does on its own side, and lets the peer do on its side.
bool DoorWill(std::uint8_t option) {
  return option == kOptionBinary || option == kOptionEcho || option == kOptionSuppressGoAhead;
}
bool PeerMay(std::uint8_t option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionWindowSize;
}

void Answer(std::vector<std::uint8_t>& reply, std::uint8_t verb, std::uint8_t option) {
  reply.push_back(kIac);
  reply.push_back(verb);
  reply.push_back(option);
}

}  // namespace

TelnetCodec::TelnetCodec(Start start) {
  State initial = start == Start::kOpenedByDoor ? State::kNo : State::kUnknown;
  std::fill(std::begin(us_), std::end(us_), initial);
  std::fill(std::begin(him_), std::end(him_), initial);
}

void TelnetCodec::Offer(std::vector<std::uint8_t>& out) {
  auto ask = [&](State& side, std::uint8_t verb, std::uint8_t option) {
    if (side != State::kNo) return;
    side = State::kWantYes;
    Answer(out, verb, option);
  };
  ask(us_[kOptionEcho], kWill, kOptionEcho);
  ask(us_[kOptionSuppressGoAhead], kWill, kOptionSuppressGoAhead);
  ask(him_[kOptionSuppressGoAhead], kDo, kOptionSuppressGoAhead);
}

// The Q method without its queue: the door never asks to turn an option off,
// so a side is off, on, waiting for the answer to the door's own request, or
// (handed over) not known yet. An answer to the door's request is taken
// without a reply; a request that changes the state is answered once; one
// that matches the state is not answered at all.
void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option,
                            std::vector<std::uint8_t>& reply) {
  bool enable = verb == kDo || verb == kWill;
  bool ours = verb == kDo || verb == kDont;
  State& side = ours ? us_[option] : him_[option];
  bool agreeable = ours ? DoorWill(option) : PeerMay(option);
  std::uint8_t yes = ours ? kWill : kDo;
  std::uint8_t no = ours ? kWont : kDont;
  switch (side) {
    case State::kWantYes:
      // The peer's answer to the door's own request, either way.
      side = enable ? State::kYes : State::kNo;
      return;
    case State::kYes:
      if (enable) return;
      side = State::kNo;
      Answer(reply, no, option);
      return;
    case State::kNo:
      if (!enable) return;
      [[fallthrough]];
    case State::kUnknown:
      if (enable && agreeable) {
        side = State::kYes;
        Answer(reply, yes, option);
      } else {
        side = State::kNo;
        Answer(reply, no, option);
      }
      return;
  }
}

// IAC SB NAWS width(2) height(2) IAC SE, each byte 255 of the values doubled.
// Kept while the peer may send it: agreed, or on a handed-over connection
// where a board may have agreed it before the door ran.
void TelnetCodec::EndSubnegotiation() {
  if (subBroken_ || subLength_ != 5 || sub_[0] != kOptionWindowSize) return;
  State peer = him_[kOptionWindowSize];
  if (peer != State::kYes && peer != State::kUnknown) return;
  windowSize_.known = true;
  windowSize_.columns = static_cast<std::uint16_t>(sub_[1] << 8 | sub_[2]);
  windowSize_.rows = static_cast<std::uint16_t>(sub_[3] << 8 | sub_[4]);
}

void TelnetCodec::Receive(const std::uint8_t* bytes, std::size_t count,
                          std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& reply,
                          std::size_t replyLimit) {
  auto subByte = [&](std::uint8_t b) {
    if (subLength_ < sizeof sub_) sub_[subLength_] = b;
    if (subLength_ <= sizeof sub_) ++subLength_;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t b = bytes[i];
    switch (parse_) {
      case Parse::kData:
        if (b == kIac) {
          parse_ = Parse::kIac;
        } else {
          data.push_back(b);
        }
        break;
      case Parse::kIac:
        if (b == kIac) {
          data.push_back(kIac);
          parse_ = Parse::kData;
        } else if (b >= kWill) {
          verb_ = b;
          parse_ = Parse::kOption;
        } else if (b == kSb) {
          subLength_ = 0;
          subBroken_ = false;
          parse_ = Parse::kSub;
        } else {
          // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, a stray SE or any other
          // byte: a command of two bytes, none of it data.
          parse_ = Parse::kData;
        }
        break;
      case Parse::kOption:
        if (reply.size() >= replyLimit) {
          ++droppedRequests_;
        } else {
          Negotiate(verb_, b, reply);
        }
        parse_ = Parse::kData;
        break;
      case Parse::kSub:
        if (b == kIac) {
          parse_ = Parse::kSubIac;
        } else {
          subByte(b);
        }
        break;
      case Parse::kSubIac:
        // IAC SE ends the subnegotiation; IAC IAC is a byte 255 inside it;
        // any other command there spoils its value.
        if (b == kSe) {
          EndSubnegotiation();
          parse_ = Parse::kData;
          break;
        }
        if (b == kIac) {
          subByte(kIac);
        } else {
          subBroken_ = true;
        }
        parse_ = Parse::kSub;
        break;
    }
  }
}

void TelnetCodec::Send(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (heldCr_) {
    heldCr_ = false;
    out.push_back(text::kCr);
    if (byte == text::kLf) {
      out.push_back(text::kLf);
      return;
    }
    out.push_back(0);
  }
  if (byte == text::kCr && !LocalEnabled(kOptionBinary)) {
    heldCr_ = true;
    return;
  }
  out.push_back(byte);
  if (byte == kIac) out.push_back(kIac);
}

void TelnetCodec::EndOfOutput(std::vector<std::uint8_t>& out) {
  if (!heldCr_) return;
  heldCr_ = false;
  out.push_back(text::kCr);
  out.push_back(0);
}

}  // namespace host

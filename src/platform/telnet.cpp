#include "platform/telnet.h"

namespace platform {
namespace {

using namespace telnet;

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

// What the door does on its own side, and lets the peer do on its side.
bool DoorWill(std::uint8_t option) {
  return option == kOptionBinary || option == kOptionEcho || option == kOptionSuppressGoAhead;
}
bool PeerMay(std::uint8_t option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

void Answer(std::vector<std::uint8_t>& reply, std::uint8_t verb, std::uint8_t option) {
  reply.push_back(kIac);
  reply.push_back(verb);
  reply.push_back(option);
}

}  // namespace

TelnetCodec::TelnetCodec() {
  local_[kOptionEcho] = true;
  local_[kOptionSuppressGoAhead] = true;
}

// The door never asks first, so an option is only ever on or off: a request
// that changes nothing gets no answer (no loops), one the door agrees to is
// answered and taken, one it refuses is answered with the refusal.
void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option,
                            std::vector<std::uint8_t>& reply) {
  switch (verb) {
    case kDo:
      if (local_[option]) return;
      if (DoorWill(option)) {
        local_[option] = true;
        Answer(reply, kWill, option);
      } else {
        Answer(reply, kWont, option);
      }
      return;
    case kDont:
      if (!local_[option]) return;
      local_[option] = false;
      Answer(reply, kWont, option);
      return;
    case kWill:
      if (remote_[option]) return;
      if (PeerMay(option)) {
        remote_[option] = true;
        Answer(reply, kDo, option);
      } else {
        Answer(reply, kDont, option);
      }
      return;
    default:  // kWont
      if (!remote_[option]) return;
      remote_[option] = false;
      Answer(reply, kDont, option);
      return;
  }
}

void TelnetCodec::Receive(const std::uint8_t* bytes, std::size_t count,
                          std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& reply) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t b = bytes[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          data.push_back(b);
        }
        break;
      case State::kIac:
        if (b == kIac) {
          data.push_back(kIac);
          state_ = State::kData;
        } else if (b >= kWill) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSub;
        } else {
          // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, a stray SE or any other
          // byte: a command of two bytes, none of it data.
          state_ = State::kData;
        }
        break;
      case State::kOption:
        Negotiate(verb_, b, reply);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        // IAC SE ends the subnegotiation; IAC IAC is a data byte inside it.
        state_ = b == kSe ? State::kData : State::kSub;
        break;
    }
  }
}

void TelnetCodec::Send(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (heldCr_) {
    heldCr_ = false;
    out.push_back(kCr);
    if (byte == kLf) {
      out.push_back(kLf);
      return;
    }
    out.push_back(0);
  }
  if (byte == kCr && !local_[kOptionBinary]) {
    heldCr_ = true;
    return;
  }
  out.push_back(byte);
  if (byte == kIac) out.push_back(kIac);
}

void TelnetCodec::EndOfOutput(std::vector<std::uint8_t>& out) {
  if (!heldCr_) return;
  heldCr_ = false;
  out.push_back(kCr);
  out.push_back(0);
}

}  // namespace platform

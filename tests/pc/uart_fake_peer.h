// A far side for an emulated UART in tests: bytes queued to arrive, a record
// of what was sent, modem lines set by hand and a switch that stalls the
// transmitter. Usable from any test binary (AttachUartPeer).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "pc/uart16550.h"

namespace pc {

class FakeUartPeer : public host::UartPeer {
 public:
  bool ReceiveByte(std::uint8_t& byte) override {
    if (incoming.empty()) return false;
    byte = incoming.front();
    incoming.pop_front();
    return true;
  }
  bool CanTransmit() override { return !stalled; }
  void Transmit(std::uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
  std::uint8_t ModemInputs() override { return inputs; }
  void ModemControlChanged(std::uint8_t value) override { mcr = value; }
  void LineSettingsChanged(std::uint16_t d, std::uint8_t l) override {
    divisor = d;
    lcr = l;
    ++lineSettingsCalls;
  }

  void Arrive(std::string_view bytes) {
    for (char ch : bytes) incoming.push_back(static_cast<std::uint8_t>(ch));
  }

  std::deque<std::uint8_t> incoming;
  std::string sent;
  bool stalled = false;
  std::uint8_t inputs = host::kMsrCts | host::kMsrDsr | host::kMsrDcd;
  std::uint8_t mcr = 0;
  std::uint16_t divisor = 0;
  std::uint8_t lcr = 0;
  int lineSettingsCalls = 0;
};

}  // namespace pc

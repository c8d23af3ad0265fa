// The serial-port driver: programs one 8250/16450/16550 UART and its 8259
// interrupt controller at the register level, receives into a 1024-byte ring
// buffer from its interrupt handler and sends by polling with CTS and XON/XOFF
// flow control and a 2160-tick budget per byte. It owns PortState.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace comm {

struct PortState {
  std::uint16_t portBase = 0;
  std::uint8_t irqVector = 0;
  std::uint8_t irqMask = 0;
  std::uint16_t picBase = 0;
  bool secondPic = false;
  bool portIsOpen = false;
  platform::InterruptHandler savedVector = nullptr;
  std::uint8_t rxBuffer[1024] = {};
  std::uint16_t rxHead = 0;
  std::uint16_t rxTail = 0;
  bool ctsFlowControl = true;
  bool xonXoffFlowControl = true;
  bool xoffReceived = false;
};

extern PortState portState;

void PortOpen(std::int16_t portNumber);
void PortSetParams(std::int32_t rate, std::int16_t dataBits, std::int16_t parity,
                   std::int16_t stopBits);
void PortClose();
bool PortCharReady();
std::uint8_t PortReadChar();
void PortWriteChar(std::uint8_t byte);
bool PortCarrier();
void PortSetFifo(std::int16_t triggerLevel);
void PortSetRate(std::int32_t rate);
void PortSetLineControl(std::int16_t dataBits, std::int16_t parity, std::int16_t stopBits);
void PortInterruptHandler();

// For tests: PortState back at its initial values.
void ResetPortState();

}  // namespace comm

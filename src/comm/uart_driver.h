// The serial-port driver: programs one 8250/16450/16550 UART and its 8259
// interrupt controller at the register level, receives into a 1024-byte ring
// buffer from its interrupt handler and sends by polling with CTS and XON/XOFF
// flow control and a 2160-tick budget per byte. It owns PortState.
//
// No caller holds the door: while a byte waits for the caller (CTS, XOFF, a
// transmitter that does not empty), the driver calls up into session control
// once a tick (session::PoliceHeldWait), so the door's limits, the sysop's keys
// and signals still act. A line that used up a whole budget is stalled and
// later bytes that cannot leave at once are dropped; once the door is ending
// no byte waits at all.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace comm {

struct PortState {
  std::uint16_t portBase = 0;
  std::uint8_t irqVector = 0;
  std::uint8_t irqMask = 0;
  std::uint16_t picBase = 0;
  bool secondPic = false;
  bool portIsOpen = false;
  pc::InterruptHandler savedVector = nullptr;
  std::uint8_t rxBuffer[1024] = {};
  std::uint16_t rxHead = 0;
  std::uint16_t rxTail = 0;
  bool ctsFlowControl = true;
  bool xonXoffFlowControl = true;
  bool xoffReceived = false;
  // A byte was given up after its whole budget: the caller stopped reading.
  // Until the line takes a byte again, a byte that cannot leave at once is
  // dropped, so a stalled caller costs one budget, not one for every byte.
  bool lineStalled = false;
  // The door is ending: no byte waits for the caller (PortDropHeldOutput).
  bool dropHeldOutput = false;
};

extern PortState portState;

void PortOpen(std::int16_t portNumber);
void PortSetParams(std::int32_t rate, std::int16_t dataBits, std::int16_t parity,
                   std::int16_t stopBits);
void PortClose();
bool PortCharReady();
std::uint8_t PortReadChar();
void PortWriteChar(std::uint8_t byte);
// From now on a byte that cannot leave at once (XOFF held, CTS low, the
// transmitter full) is dropped instead of waited for. The endings and the
// shutdown call it: the door never waits on the caller to end.
void PortDropHeldOutput();
bool PortCarrier();
void PortSetFifo(std::int16_t triggerLevel);
void PortSetRate(std::int32_t rate);
void PortSetLineControl(std::int16_t dataBits, std::int16_t parity, std::int16_t stopBits);
void PortInterruptHandler();

// For tests: PortState back at its initial values.
void ResetPortState();

}  // namespace comm

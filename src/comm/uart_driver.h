// The serial-port driver: programs one 8250/16450/16550 UART and its 8259
// interrupt controller at the register level, receives into a 1024-byte ring
// buffer from its interrupt handler and sends by polling with CTS and XON/XOFF
// flow control and a 2160-tick budget per byte. Its state is the Door's port
// record (door::PortState).
//
// No caller holds the door: while a byte waits for the caller (CTS, XOFF, a
// transmitter that does not empty), the driver calls up into session control
// once a tick (session::PoliceHeldWait), so the door's limits, the sysop's keys
// and signals still act. A line that used up a whole budget is stalled and
// later bytes that cannot leave at once are dropped; once the door is ending
// no byte waits at all.
#pragma once

#include <cstdint>
#include <span>

#include "door/door.h"
#include "pc/machine.h"

namespace comm {

void PortOpen(std::int16_t portNumber);
void PortSetParams(std::int32_t rate, std::int16_t dataBits, std::int16_t parity,
                   std::int16_t stopBits);
void PortClose();
bool PortCharReady();
std::uint8_t PortReadChar();
void PortWriteChar(std::uint8_t byte);
// Each byte as PortWriteChar sends it, first to last: the same register
// accesses, waits and budgets for every one.
void PortWrite(std::span<const std::uint8_t> bytes);
// From now on a byte that cannot leave at once (XOFF held, CTS low, the
// transmitter full) is dropped instead of waited for. The endings and the
// shutdown call it: the door never waits on the caller to end.
void PortDropHeldOutput();
bool PortCarrier();
void PortSetFifo(std::int16_t triggerLevel);
void PortSetRate(std::int32_t rate);
void PortSetLineControl(std::int16_t dataBits, std::int16_t parity, std::int16_t stopBits);
void PortInterruptHandler();

}  // namespace comm

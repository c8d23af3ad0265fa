// The PC hardware the UART driver programs: I/O ports, the interrupt vector
// table, the interrupt flag and the BIOS tick count. Behind the ports sit four
// emulated 16550A UARTs (3F8h, 2F8h, 3E8h, 2E8h) joined to host lines named by
// GANVIX_COMn, and the two 8259 interrupt controllers (20h, A0h). Everything
// runs on the one machine thread: platform calls are pump points that move host
// bytes into the UARTs and deliver a pending interrupt when allowed.
#pragma once

#include <cstdint>

namespace platform {

std::uint8_t In(std::uint16_t port);
void Out(std::uint16_t port, std::uint8_t value);

using InterruptHandler = void (*)();
InterruptHandler GetVector(std::uint8_t vector);
void SetVector(std::uint8_t vector, InterruptHandler handler);

void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// Replaces the I/O bus (tests record register traffic). nullptr restores the
// emulated machine.
class IoBus {
 public:
  virtual ~IoBus() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};
void SetIoBus(IoBus* bus);

}  // namespace platform

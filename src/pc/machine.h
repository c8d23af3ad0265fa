// The PC hardware the UART driver programs: I/O ports, the interrupt vector
// table, the interrupt flag and the BIOS tick count. Behind the ports sit four
// emulated 16550A UARTs (3F8h, 2F8h, 3E8h, 2E8h) joined to host lines named by
// GANVIX_COMn, and the two 8259 interrupt controllers (20h, A0h). Everything
// runs on the one machine thread: stand-in calls are pump points that move host
// bytes into the UARTs and deliver a pending interrupt when allowed.
#pragma once

#include <cstdint>

#include "host/telnet.h"

namespace host {
class UartPeer;
class HostLine;
}  // namespace host

namespace pc {

constexpr int kComPorts = 4;
// I/O base of COM1..COM4 (index comPort - 1).
constexpr std::uint16_t kComBase[kComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// The IRQ each card is jumpered to unless SetUartIrq says otherwise.
constexpr int kComStandardIrq[kComPorts] = {4, 3, 4, 3};

// Unchanged LSR or MSR reads in a row that run at full speed; after them each
// one waits for host activity or the next BIOS tick.
constexpr int kStatusSpinReads = 4096;

constexpr std::uint16_t kPic1Command = 0x20;
constexpr std::uint16_t kPic1Data = 0x21;
constexpr std::uint16_t kPic2Command = 0xA0;
constexpr std::uint16_t kPic2Data = 0xA1;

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

// The IRQ line (0-15) COM port comPort (1-4) raises: the card's jumper. The
// door sets it when the command line names a non-standard interrupt line, so
// the emulated card raises the line the driver hooks.
void SetUartIrq(int comPort, int irq);

// Puts peer on the far side of COM port comPort in place of its host line
// (tests). nullptr goes back to the host line, opened again at the next access.
void AttachUartPeer(int comPort, host::UartPeer* peer);

// A pump point that does not wait: host bytes into the UARTs, interrupts
// delivered. The machine's WaitParticipant calls it; In, Out and
// EnableInterrupts do the same.
void MachinePump();

// Writes what the host lines collected, waiting half a second at most for a
// slow peer; at the end of the program (also run from atexit once a line is
// open).
void MachineFlushLines();

// Puts back a stdio line's terminal settings and descriptor flags.
// Async-signal-safe: for the crash-signal handler (a normal end does it too).
void MachineRestoreTerminals();

// Whether a host line was opened for a port and could not be (a device that
// is missing, a kind refused, a connection refused, a descriptor not open):
// the session then ran without its caller, which is a failed start.
bool HostLineFailed();

// The caller's window as the host line behind COM port comPort (1-4) tells
// it: the size its telnet peer last sent (NAWS) and, for a stdio line, its
// terminal's size now. Neither is known while the port has no open line.
struct LineWindowSizes {
  host::TelnetWindowSize telnet;
  host::TelnetWindowSize terminal;
};
LineWindowSizes LineWindowSizesOf(int comPort);

// For tests: the host line behind COM port comPort, if it is open.
host::HostLine* HostLineForTest(int comPort);

}  // namespace pc

// One emulated 16550A UART as the PC sees it through its eight I/O ports. The
// record's fields are the chip's registers; UartUpdateIrq recomputes the
// interrupt identification and the interrupt output after every change. What
// sits on the far side of the pins (a host line, a test's fake) is a UartPeer;
// it and the line control, modem control and modem status bits that cross the
// pins are the host side's (host/uart_peer.h). The machine owns the four
// records.
#pragma once

#include <cstdint>

#include "host/uart_peer.h"

namespace pc {

// Register offsets from the base address.
constexpr int kUartRbr = 0;  // read: receive buffer; write: transmit holding (DLAB 0)
constexpr int kUartDll = 0;  // divisor latch low (DLAB 1)
constexpr int kUartIer = 1;  // interrupt enable (DLAB 0)
constexpr int kUartDlm = 1;  // divisor latch high (DLAB 1)
constexpr int kUartIir = 2;  // read: interrupt identification
constexpr int kUartFcr = 2;  // write: FIFO control
constexpr int kUartLcr = 3;
constexpr int kUartMcr = 4;
constexpr int kUartLsr = 5;
constexpr int kUartMsr = 6;
constexpr int kUartScr = 7;

constexpr std::uint8_t kIerRda = 0x01;   // received data available (and character time-out)
constexpr std::uint8_t kIerThre = 0x02;  // transmit holding register empty
constexpr std::uint8_t kIerRls = 0x04;   // receiver line status
constexpr std::uint8_t kIerMsi = 0x08;   // modem status

constexpr std::uint8_t kIirNoInterrupt = 0x01;
constexpr std::uint8_t kIirMsi = 0x00;
constexpr std::uint8_t kIirThre = 0x02;
constexpr std::uint8_t kIirRda = 0x04;
constexpr std::uint8_t kIirRls = 0x06;
constexpr std::uint8_t kIirTimeout = 0x0C;
constexpr std::uint8_t kIirFifoEnabled = 0xC0;

constexpr std::uint8_t kFcrEnable = 0x01;
constexpr std::uint8_t kFcrClearRx = 0x02;
constexpr std::uint8_t kFcrClearTx = 0x04;
constexpr std::uint8_t kFcrTriggerMask = 0xC0;

constexpr std::uint8_t kLsrDr = 0x01;
constexpr std::uint8_t kLsrOe = 0x02;
constexpr std::uint8_t kLsrPe = 0x04;
constexpr std::uint8_t kLsrFe = 0x08;
constexpr std::uint8_t kLsrBi = 0x10;
constexpr std::uint8_t kLsrThre = 0x20;
constexpr std::uint8_t kLsrTemt = 0x40;

constexpr int kUartFifoSize = 16;

struct Uart16550 {
  // Receive FIFO (a one-byte holding register while the FIFO is off).
  std::uint8_t rxFifo[kUartFifoSize] = {};
  int rxHead = 0;
  int rxCount = 0;
  std::uint8_t rbr = 0;  // last byte read, returned again when the FIFO is empty

  std::uint8_t ier = 0;
  std::uint8_t iir = kIirNoInterrupt;
  std::uint8_t fcr = 0;
  std::uint8_t lcr = 0;
  std::uint8_t mcr = 0;
  std::uint8_t lsr = kLsrThre | kLsrTemt;
  std::uint8_t msr = 0;
  std::uint8_t scr = 0;
  std::uint8_t dll = 0x0C;  // 9600 bit/s, as a BIOS leaves it
  std::uint8_t dlm = 0;

  bool timeoutPending = false;  // character time-out: fewer than the trigger level wait
  bool threPending = false;     // THRE interrupt condition, cleared by IIR read or THR write
  bool irqAsserted = false;     // the INTRPT pin (before the OUT2 gate)

  host::UartPeer* peer = nullptr;
};

// Recomputes IIR and irqAsserted from the registers.
void UartUpdateIrq(Uart16550& uart);

// The register rules the machine's port accesses run inline: the status
// registers and the transmit holding register, which the driver reads and
// writes for every byte it sends.
namespace uart_detail {

inline bool FifoEnabled(const Uart16550& u) { return (u.fcr & kFcrEnable) != 0; }

inline int RxCapacity(const Uart16550& u) { return FifoEnabled(u) ? kUartFifoSize : 1; }

inline bool PushRx(Uart16550& u, std::uint8_t byte) {
  if (u.rxCount >= RxCapacity(u)) return false;
  u.rxFifo[(u.rxHead + u.rxCount) % kUartFifoSize] = byte;
  ++u.rxCount;
  return true;
}

// The modem inputs: from the peer, or in loop mode from the chip's own outputs
// (RTS to CTS, DTR to DSR, OUT1 to RI, OUT2 to DCD).
inline std::uint8_t ModemInputs(const Uart16550& u) {
  if (u.mcr & host::kMcrLoop) {
    std::uint8_t in = 0;
    if (u.mcr & host::kMcrRts) in |= host::kMsrCts;
    if (u.mcr & host::kMcrDtr) in |= host::kMsrDsr;
    if (u.mcr & host::kMcrOut1) in |= host::kMsrRi;
    if (u.mcr & host::kMcrOut2) in |= host::kMsrDcd;
    return in;
  }
  return u.peer ? static_cast<std::uint8_t>(u.peer->CurrentModemInputs() & 0xF0) : 0;
}

inline void RefreshModemStatus(Uart16550& u) {
  std::uint8_t now = ModemInputs(u);
  std::uint8_t old = u.msr & 0xF0;
  // Levels as they were: no delta to add. The driver reads the modem status
  // before every byte, and the levels seldom change.
  if (now == old) return;
  std::uint8_t deltas = u.msr & 0x0F;
  std::uint8_t changed = now ^ old;
  if (changed & host::kMsrCts) deltas |= host::kMsrDcts;
  if (changed & host::kMsrDsr) deltas |= host::kMsrDdsr;
  if ((old & host::kMsrRi) && !(now & host::kMsrRi)) deltas |= host::kMsrTeri;
  if (changed & host::kMsrDcd) deltas |= host::kMsrDdcd;
  u.msr = static_cast<std::uint8_t>(now | deltas);
}

inline bool TransmitterReady(const Uart16550& u) {
  if (u.mcr & host::kMcrLoop) return true;
  return u.peer ? u.peer->CurrentCanTransmit() : true;
}

inline void RefreshLineStatus(Uart16550& u) {
  bool wasEmpty = (u.lsr & kLsrThre) != 0;
  std::uint8_t lsr = u.lsr & (kLsrOe | kLsrPe | kLsrFe | kLsrBi);
  if (u.rxCount > 0) lsr |= kLsrDr;
  if (TransmitterReady(u)) lsr |= kLsrThre | kLsrTemt;
  u.lsr = lsr;
  if (!wasEmpty && (lsr & kLsrThre)) u.threPending = true;
}

[[gnu::always_inline]] inline void WriteThr(Uart16550& u, std::uint8_t byte) {
  // Read before the byte is handed over: the registers cannot change on the
  // way, and a byte stored through the peer's buffer could otherwise be any
  // of them for the compiler.
  const bool threInterrupt = (u.ier & kIerThre) != 0;
  if (u.mcr & host::kMcrLoop) {
    PushRx(u, byte);
  } else if (u.peer && ((u.lsr & kLsrThre) || u.peer->CurrentCanTransmit())) {
    // THRE seen high since the last byte: the holding register is empty and
    // takes this one, as on the chip, without asking the peer again.
    u.peer->TransmitByte(byte);
  }
  // Without baud pacing the byte leaves at once: THRE is high again whenever
  // the peer can take the next one. LSR reads look again; only a THRE
  // interrupt needs to know now.
  u.threPending = false;
  u.lsr &= static_cast<std::uint8_t>(~(kLsrThre | kLsrTemt));
  if (threInterrupt) RefreshLineStatus(u);
}

}  // namespace uart_detail

// Back to the power-on state; the peer stays attached.
void UartReset(Uart16550& uart);

// Connects peer as a cable plugged in before the program looked: the status
// registers take its levels without change deltas.
void UartConnect(Uart16550& uart, host::UartPeer* peer);

std::uint8_t UartRead(Uart16550& uart, int offset);
void UartWrite(Uart16550& uart, int offset, std::uint8_t value);

// The line and modem status reads and the transmit holding write, as UartRead
// and UartWrite do them; inline for the machine's port accesses.
inline std::uint8_t UartReadLineStatus(Uart16550& u) {
  uart_detail::RefreshLineStatus(u);
  std::uint8_t value = u.lsr;
  u.lsr &= static_cast<std::uint8_t>(~(kLsrOe | kLsrPe | kLsrFe | kLsrBi));
  if (u.ier & (kIerRls | kIerThre)) UartUpdateIrq(u);
  return value;
}
inline std::uint8_t UartReadModemStatus(Uart16550& u) {
  uart_detail::RefreshModemStatus(u);
  std::uint8_t value = u.msr;
  u.msr &= 0xF0;
  if (u.ier & kIerMsi) UartUpdateIrq(u);
  return value;
}
// Only while the divisor latch is closed (else offset 0 is its low byte).
// Whether anything but the line noticed the byte: only a THRE interrupt does
// (or, in loop mode, the receiver it went to).
[[gnu::always_inline]] inline bool UartWriteTransmit(Uart16550& u, std::uint8_t byte) {
  const bool noticed = (u.ier & kIerThre) || (u.mcr & host::kMcrLoop);
  uart_detail::WriteThr(u, byte);
  if (noticed) UartUpdateIrq(u);
  return noticed;
}

// Moves bytes from the peer into the receive FIFO while it has room, refreshes
// the modem status and THRE, then recomputes the interrupt.
void UartPumpReceive(Uart16550& uart);

// The receive trigger level in force: 1, 4, 8 or 14 (1 while the FIFO is off).
int UartTriggerLevel(const Uart16550& uart);
// Whether the interrupt reaches the bus: asserted and gated by OUT2.
inline bool UartIrqOnBus(const Uart16550& uart) {
  return uart.irqAsserted && (uart.mcr & host::kMcrOut2) != 0;
}

}  // namespace pc

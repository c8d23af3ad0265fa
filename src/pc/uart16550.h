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

// Back to the power-on state; the peer stays attached.
void UartReset(Uart16550& uart);

// Connects peer as a cable plugged in before the program looked: the status
// registers take its levels without change deltas.
void UartConnect(Uart16550& uart, host::UartPeer* peer);

std::uint8_t UartRead(Uart16550& uart, int offset);
void UartWrite(Uart16550& uart, int offset, std::uint8_t value);

// Moves bytes from the peer into the receive FIFO while it has room, refreshes
// the modem status and THRE, then recomputes the interrupt.
void UartPumpReceive(Uart16550& uart);

// Recomputes IIR and irqAsserted from the registers.
void UartUpdateIrq(Uart16550& uart);

// The receive trigger level in force: 1, 4, 8 or 14 (1 while the FIFO is off).
int UartTriggerLevel(const Uart16550& uart);
// Whether the interrupt reaches the bus: asserted and gated by OUT2.
inline bool UartIrqOnBus(const Uart16550& uart) {
  return uart.irqAsserted && (uart.mcr & host::kMcrOut2) != 0;
}

}  // namespace pc

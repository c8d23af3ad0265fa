#include "comm/uart_driver.h"

#include <optional>

#include "door/door.h"
#include "host/clock.h"
#include "pc/port_access.h"
#include "session/input.h"

namespace comm {

namespace {

// UART register offsets from portBase.
constexpr std::uint16_t kRbr = 0;  // receive buffer (read), transmit holding (write)
constexpr std::uint16_t kThr = 0;
constexpr std::uint16_t kDll = 0;  // divisor low byte while LCR bit 7 is set
constexpr std::uint16_t kIer = 1;
constexpr std::uint16_t kDlm = 1;  // divisor high byte while LCR bit 7 is set
constexpr std::uint16_t kIir = 2;  // interrupt identification (read)
constexpr std::uint16_t kFcr = 2;  // FIFO control (write)
constexpr std::uint16_t kLcr = 3;
constexpr std::uint16_t kMcr = 4;
constexpr std::uint16_t kLsr = 5;
constexpr std::uint16_t kMsr = 6;

constexpr std::uint8_t kIerReceivedData = 0x01;
constexpr std::uint8_t kIirIdMask = 0x07;
constexpr std::uint8_t kIirReceivedData = 0x04;  // also a FIFO character time-out (0Ch)
constexpr std::uint8_t kLcrTwoStopBits = 0x04;
constexpr std::uint8_t kLcrParityOn = 0x08;
constexpr std::uint8_t kLcrEvenParity = 0x10;
constexpr std::uint8_t kLcrDlab = 0x80;
constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrOut2 = 0x08;
constexpr std::uint8_t kLsrDataReady = 0x01;
constexpr std::uint8_t kLsrThre = 0x20;
constexpr std::uint8_t kMsrCts = 0x10;
constexpr std::uint8_t kMsrDcd = 0x80;

// 8259 interrupt controllers.
constexpr std::uint16_t kFirstPic = 0x20;
constexpr std::uint16_t kSecondPic = 0xA0;
constexpr std::uint16_t kPicMask = 1;  // offset of the mask register
constexpr std::uint8_t kEndOfInterrupt = 0x20;

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;

constexpr std::uint16_t kRxSize = 1024;
constexpr int kTickBudget = 2160;
constexpr std::int32_t kDivisorClock = 115200;

struct PortEntry {
  std::uint16_t base;
  std::uint8_t vector;
  std::uint8_t mask;
};
// COM1 to COM4 with their standard IRQs 4, 3, 4, 3.
constexpr PortEntry kPorts[] = {
    {0x3F8, 0x0C, 0x10},
    {0x2F8, 0x0B, 0x08},
    {0x3E8, 0x0C, 0x10},
    {0x2E8, 0x0B, 0x08},
};

std::uint8_t Read(std::uint16_t offset) {
  return pc::UartIn(door::Current().port.portBase, offset);
}
void Write(std::uint16_t offset, std::uint8_t value) {
  pc::UartOut(door::Current().port.portBase, offset, value);
}

std::uint16_t Next(std::uint16_t index) {
  return static_cast<std::uint16_t>((index + 1) % kRxSize);
}

// Notices the BIOS tick changing while a byte waits. At each change the wait
// lets session control police the door (limits, sysop keys): a held caller
// cannot stop the clock the door ends by. The reference is the tick count the
// stand-in saw last (the pump points read the clock often).
class TickWatch {
 public:
  TickWatch() : last_(host::BiosTickCountSeen()) {}
  bool Changed() {
    std::uint16_t now = host::BiosTickCount();
    if (now == last_) return false;
    last_ = now;
    session::PoliceHeldWait();
    return true;
  }

 private:
  std::uint16_t last_;
};

// Counts tick changes against the per-byte budget shared by the CTS and THRE
// waits. Its watch starts at the first poll, when the byte has found the line
// not ready: a byte that leaves at once never looks at the clock.
class TickBudget {
 public:
  // False once the budget is spent.
  bool Poll() {
    if (!watch_) watch_.emplace();
    if (watch_->Changed() && --left_ == 0) return false;
    return true;
  }

 private:
  std::optional<TickWatch> watch_;
  int left_ = kTickBudget;
};

}  // namespace

void PortOpen(std::int16_t portNumber) {
  if (door::Current().port.portIsOpen || portNumber < 1 || portNumber > 4) return;
  std::int16_t irq = door::Current().session.irqNumber;
  door::Current().port.secondPic = irq > 7;
  door::Current().port.picBase = door::Current().port.secondPic ? kSecondPic : kFirstPic;

  const PortEntry& entry = kPorts[portNumber - 1];
  door::Current().port.portBase = entry.base;
  if (irq == 0) {
    door::Current().port.irqVector = entry.vector;
    door::Current().port.irqMask = entry.mask;
  } else {
    door::Current().port.irqVector = static_cast<std::uint8_t>(irq <= 7 ? irq + 0x08 : irq + 0x68);
    door::Current().port.irqMask = static_cast<std::uint8_t>(1u << (irq % 8));
  }

  // Clear a byte or an interrupt left over from before.
  (void)Read(kRbr);
  (void)Read(kIir);

  pc::DisableInterrupts();
  door::Current().port.savedVector = pc::GetVector(door::Current().port.irqVector);
  pc::SetVector(door::Current().port.irqVector, PortInterruptHandler);
  door::Current().port.rxHead = 0;
  door::Current().port.rxTail = 0;
  Write(kMcr, static_cast<std::uint8_t>(Read(kMcr) | kMcrOut2 | kMcrRts | kMcrDtr));
  Write(kIer, kIerReceivedData);
  std::uint16_t picMask = static_cast<std::uint16_t>(door::Current().port.picBase + kPicMask);
  pc::Out(picMask, static_cast<std::uint8_t>(pc::In(picMask) & ~door::Current().port.irqMask));
  pc::EnableInterrupts();

  PortSetFifo(14);
  door::Current().port.portIsOpen = true;
}

void PortSetFifo(std::int16_t triggerLevel) {
  // FIFO enable with the receive trigger in bits 6-7; never the reset bits.
  struct Level {
    std::int16_t bytes;
    std::uint8_t fcr;
  };
  constexpr Level kLevels[] = {{1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1}};
  std::uint8_t value = 0x00;  // any other level: FIFO off
  for (const Level& level : kLevels) {
    if (level.bytes == triggerLevel) value = level.fcr;
  }
  Write(kFcr, value);
}

void PortSetParams(std::int32_t rate, std::int16_t dataBits, std::int16_t parity,
                   std::int16_t stopBits) {
  if (!door::Current().port.portIsOpen) return;
  PortSetRate(rate);
  PortSetLineControl(dataBits, parity, stopBits);
}

void PortSetRate(std::int32_t rate) {
  if (rate == 0) return;
  auto divisor = static_cast<std::uint16_t>(kDivisorClock / rate);
  pc::DisableInterrupts();
  std::uint8_t lcr = Read(kLcr);
  Write(kLcr, static_cast<std::uint8_t>(lcr | kLcrDlab));
  Write(kDll, static_cast<std::uint8_t>(divisor & 0xFF));
  Write(kDlm, static_cast<std::uint8_t>(divisor >> 8));
  Write(kLcr, lcr);
  pc::EnableInterrupts();
}

void PortSetLineControl(std::int16_t dataBits, std::int16_t parity, std::int16_t stopBits) {
  if (parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2)
    return;
  auto value = static_cast<std::uint8_t>(dataBits - 5);
  if (stopBits == 2) value |= kLcrTwoStopBits;
  if (parity == 1) value |= kLcrParityOn | kLcrEvenParity;
  if (parity == 2) value |= kLcrParityOn;
  pc::DisableInterrupts();
  Write(kLcr, value);
  pc::EnableInterrupts();
}

void PortInterruptHandler() {
  if ((Read(kIir) & kIirIdMask) == kIirReceivedData) {
    do {
      std::uint8_t byte = Read(kRbr);
      if (door::Current().port.xonXoffFlowControl && byte == kXoff) {
        door::Current().port.xoffReceived = true;
        break;
      }
      if (door::Current().port.xonXoffFlowControl && byte == kXon) {
        door::Current().port.xoffReceived = false;
        break;
      }
      door::Current().port.xoffReceived = false;
      // A full ring keeps what waits, in order: the newest byte is the one
      // lost, never the 1023 before it.
      std::uint16_t next = Next(door::Current().port.rxTail);
      if (next == door::Current().port.rxHead) continue;
      door::Current().port.rxBuffer[door::Current().port.rxTail] = byte;
      door::Current().port.rxTail = next;
    } while (Read(kLsr) & kLsrDataReady);
  }
  if (door::Current().port.secondPic) pc::Out(kSecondPic, kEndOfInterrupt);
  pc::Out(kFirstPic, kEndOfInterrupt);
}

bool PortCharReady() { return door::Current().port.rxHead != door::Current().port.rxTail; }

std::uint8_t PortReadChar() {
  if (door::Current().port.rxHead == door::Current().port.rxTail) return 255;
  std::uint8_t byte = door::Current().port.rxBuffer[door::Current().port.rxHead];
  door::Current().port.rxHead = Next(door::Current().port.rxHead);
  return byte;
}

// With no port open there is no UART to ask: no carrier, and nothing is read
// from an address that may belong to another device.
bool PortCarrier() {
  if (!door::Current().port.portIsOpen) return false;
  return (Read(kMsr) & kMsrDcd) != 0;
}

namespace {

// The rest of a wait for CTS (modem status) or THRE (line status) once the
// first read found the line not ready: the budget polled, then the register
// read again, until the bit is set (true) or the byte must not wait or the
// budget is spent (false; a spent budget stalls the line). Out of line: most
// bytes find the line ready at the first read.
[[gnu::noinline]] bool WaitForBit(door::PortState& port, pc::UartRegisters regs, TickBudget& budget,
                                  bool mayWait, std::uint16_t offset, std::uint8_t bit) {
  do {
    if (!mayWait) return false;
    if (!budget.Poll()) {
      port.lineStalled = true;
      return false;
    }
  } while ((regs.In(offset) & bit) == 0);
  return true;
}

// While XOFF holds the line. No budget: the caller's next byte or a lost
// carrier ends it, and the door's own limits, the sysop and the signals go on
// meanwhile. False when the byte is to be dropped.
[[gnu::noinline]] bool WaitWhileXoff(door::PortState& port, pc::UartRegisters regs) {
  TickWatch watch;
  while (port.xoffReceived && (regs.In(kMsr) & kMsrDcd) != 0) {
    if (port.dropHeldOutput) return false;
    watch.Changed();
  }
  return true;
}

// One byte sent by polling, through regs (its port's registers).
void SendByte(door::PortState& port, pc::UartRegisters& regs, std::uint8_t byte) {
  // A byte for a port that was never opened is dropped without touching I/O.
  if (!port.portIsOpen) return;
  // One budget for both waits of this byte.
  TickBudget budget;
  // A byte may wait for CTS or the transmitter unless the door is ending or
  // the line has already stalled.
  bool mayWait = !port.dropHeldOutput && !port.lineStalled;
  regs.Out(kMcr, static_cast<std::uint8_t>(regs.In(kMcr) | kMcrOut2 | kMcrRts | kMcrDtr));
  if (port.ctsFlowControl && (regs.In(kMsr) & kMsrCts) == 0 &&
      !WaitForBit(port, regs, budget, mayWait, kMsr, kMsrCts))
    return;
  if (port.xonXoffFlowControl && port.xoffReceived && !WaitWhileXoff(port, regs)) return;
  if ((regs.In(kLsr) & kLsrThre) == 0 && !WaitForBit(port, regs, budget, mayWait, kLsr, kLsrThre))
    return;
  port.lineStalled = false;
  regs.InterruptsOff();
  regs.Out(kThr, byte);
  regs.InterruptsOn();
}

}  // namespace

void PortWrite(std::span<const std::uint8_t> bytes) {
  door::PortState& port = door::Current().port;
  if (!port.portIsOpen) return;
  pc::UartRegisters regs(port.portBase);
  for (std::uint8_t byte : bytes) SendByte(port, regs, byte);
}

void PortWriteChar(std::uint8_t byte) { PortWrite({&byte, 1}); }

void PortDropHeldOutput() { door::Current().port.dropHeldOutput = true; }

void PortClose() {
  if (!door::Current().port.portIsOpen) return;
  door::Current().port.portIsOpen = false;
  PortSetFifo(0);
  pc::DisableInterrupts();
  std::uint16_t picMask = static_cast<std::uint16_t>(door::Current().port.picBase + kPicMask);
  pc::Out(picMask, static_cast<std::uint8_t>(pc::In(picMask) | door::Current().port.irqMask));
  Write(kIer, 0x00);
  Write(kMcr, static_cast<std::uint8_t>(Read(kMcr) & ~kMcrOut2));
  pc::SetVector(door::Current().port.irqVector, door::Current().port.savedVector);
  pc::EnableInterrupts();
  // DTR stays on: the board, not the door, decides when to hang up.
  Write(kMcr, static_cast<std::uint8_t>(Read(kMcr) & ~kMcrRts));
}

}  // namespace comm

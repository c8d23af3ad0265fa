/*
 * Plays a UART and the two interrupt mask registers behind the machine's I/O bus. Receive fills
 * the queue that In drains, and calls the driver's handler through its vector while
 * InterruptCanReach allows it. Receive status is worked out from that queue at the moment of each
 * read.
 */
#include "support/fake_uart_bus.h"

#include <cstdio>

namespace testing_support {
namespace {

constexpr std::uint16_t kRbr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6;
// Shares offset 1 with IER; bit 7 of LCR (DLAB) decides which of the two a write reaches.
constexpr std::uint16_t kDlm = 1;

}  // namespace

void PrintTo(const IoAccess& a, std::ostream* os) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "{%c %03Xh %02Xh%s}", a.dir, a.port, a.value,
                a.interruptsOff ? " cli" : "");
  *os << buf;
}

// The UART at power-on; both interrupt controllers fully masked.
FakeUartBus::FakeUartBus(std::uint16_t base, int irq) : base_(base), irq_(irq) {
  registers_[base + kIer] = 0x00;
  registers_[base + kLcr] = 0x00;
  registers_[base + kMcr] = 0x00;
  registers_[0x21] = 0xFF;
  registers_[0xA1] = 0xFF;
}

FakeUartBus::~FakeUartBus() {
  // A bus that was never installed must not remove another one that is.
  if (installed_) pc::SetIoBus(nullptr);
}

void FakeUartBus::Install() {
  pc::SetIoBus(this);
  installed_ = true;
}

std::uint8_t FakeUartBus::vector() const {
  // IRQ 4 gives vector 0Ch; IRQ 10, on the second controller, gives 0Ah + 68h = 72h.
  return static_cast<std::uint8_t>(irq_ < 8 ? irq_ + 0x08 : irq_ + 0x68);
}

std::uint8_t FakeUartBus::Register(std::uint16_t port) const {
  auto it = registers_.find(port);
  return it == registers_.end() ? 0xFF : it->second;
}

// A high byte of 01h and a low byte of 80h give 0180h, or 384.
std::uint16_t FakeUartBus::Divisor() const { return static_cast<std::uint16_t>(dll_ | dlm_ << 8); }

std::uint8_t FakeUartBus::In(std::uint16_t port) {
  // Runs before the queue is looked at, so bytes it makes arrive already show in this answer.
  if (onIn) onIn(port);
  std::uint8_t value;
  bool dlab = (Register(base_ + kLcr) & 0x80) != 0;
  if (port == base_ + kRbr && !dlab) {
    value = 0x00;
    if (!rx_.empty()) {
      value = rx_.front();
      rx_.pop_front();
    }
  } else if (port == base_ + kIir) {
    bool fifoOn = (fcr_ & 0x01) != 0;
    // With the FIFO on this reads C4h while bytes wait and C1h when none do.
    value = iirOverride
                ? *iirOverride
                : static_cast<std::uint8_t>((rx_.empty() ? 0x01 : 0x04) | (fifoOn ? 0xC0 : 0));
  } else if (port == base_ + kLsr) {
    value = static_cast<std::uint8_t>(lsr | (rx_.empty() ? 0 : 0x01));
  } else if (port == base_ + kMsr) {
    value = msr;
  } else {
    value = Register(port);
  }
  trace.push_back({'I', port, value, !pc::InterruptsEnabled()});
  return value;
}

void FakeUartBus::Out(std::uint16_t port, std::uint8_t value) {
  trace.push_back({'O', port, value, !pc::InterruptsEnabled()});
  bool dlab = (Register(base_ + kLcr) & 0x80) != 0;
  if (port == base_ + kRbr) {
    if (dlab) {
      dll_ = value;
    } else {
      transmitted.push_back(static_cast<char>(value));
    }
  } else if (port == base_ + kDlm && dlab) {
    dlm_ = value;
  } else if (port == base_ + kIir) {
    // The offset read as IIR is the FIFO control register when written.
    fcr_ = value;
  } else {
    registers_[port] = value;
  }
}

bool FakeUartBus::InterruptCanReach() const {
  std::uint16_t maskPort = irq_ < 8 ? 0x21 : 0xA1;
  bool unmasked = (Register(maskPort) & (1u << (irq_ % 8))) == 0;
  // While the handler runs, a nested Receive only queues its bytes; the outer loop then delivers
  // them.
  return (Register(base_ + kIer) & 0x01) != 0 && (Register(base_ + kMcr) & 0x08) != 0 && unmasked &&
         pc::InterruptsEnabled() && !inHandler_;
}

void FakeUartBus::Receive(std::string_view bytes) {
  for (char c : bytes) rx_.push_back(static_cast<std::uint8_t>(c));
  // A handler that takes nothing would keep the line raised forever; stop
  // after a generous number of passes without progress.
  int idle = 0;
  while (!rx_.empty() && InterruptCanReach() && idle < 4) {
    pc::InterruptHandler handler = pc::GetVector(vector());
    if (handler == nullptr) break;
    std::size_t before = rx_.size();
    inHandler_ = true;
    pc::DisableInterrupts();
    handler();
    pc::EnableInterrupts();
    inHandler_ = false;
    // Only a pass that leaves the queue shorter resets the count; after four others in a row the
    // bytes stay queued.
    idle = rx_.size() < before ? 0 : idle + 1;
  }
}

}  // namespace testing_support

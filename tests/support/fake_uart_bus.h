// A recording and answering I/O bus for tests of code that drives a UART: it
// logs every In and Out in order, answers the status registers (LSR, MSR, IIR)
// as the test sets them, keeps what other registers were last given, collects
// the bytes written to the transmitter, and delivers received bytes through
// the interrupt vector the driver installed. Install it with Install().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace testing_support {

struct IoAccess {
  char dir;  // 'I' for In, 'O' for Out
  std::uint16_t port;
  std::uint8_t value;          // read: the answer given; write: the value written
  bool interruptsOff = false;  // the interrupt flag was clear at the access

  // Compares direction, port and value only.
  friend bool operator==(const IoAccess& a, const IoAccess& b) {
    return a.dir == b.dir && a.port == b.port && a.value == b.value;
  }
};
void PrintTo(const IoAccess& access, std::ostream* os);

class FakeUartBus : public pc::IoBus {
 public:
  explicit FakeUartBus(std::uint16_t base = 0x3F8, int irq = 4);
  ~FakeUartBus() override;

  // Makes this the machine's I/O bus; the destructor puts the machine back.
  void Install();

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  // Status the UART reports. Data ready in LSR is added while received bytes
  // wait; IIR reads 04h (received data) while they do, else 01h, with C0h
  // added while the FIFO is on, unless iirOverride is set.
  std::uint8_t lsr = 0x60;  // THRE and TEMT
  std::uint8_t msr = 0xB0;  // DCD, DSR, CTS
  std::optional<std::uint8_t> iirOverride;

  // Register contents before the code under test writes them.
  void SetRegister(std::uint16_t port, std::uint8_t value) { registers_[port] = value; }
  std::uint8_t Register(std::uint16_t port) const;
  // The divisor latch and the FIFO control register as last written.
  std::uint16_t Divisor() const;
  std::uint8_t Fcr() const { return fcr_; }

  // Queues bytes as received and, when the UART's interrupt can reach the
  // processor (IER received-data bit, OUT2, the IRQ unmasked, the interrupt
  // flag set), runs the installed handler for as long as bytes wait, as the
  // level-sensitive line does.
  void Receive(std::string_view bytes);
  std::size_t WaitingBytes() const { return rx_.size(); }

  // Called at the start of every In with its port: tests advance the clock or
  // make bytes arrive while the code under test polls.
  std::function<void(std::uint16_t port)> onIn;

  // Every access in order; bytes written to the transmitter (DLAB clear).
  std::vector<IoAccess> trace;
  std::string transmitted;

  void ClearTrace() { trace.clear(); }

  std::uint16_t base() const { return base_; }
  std::uint8_t vector() const;

 private:
  bool InterruptCanReach() const;

  std::uint16_t base_;
  int irq_;
  std::map<std::uint16_t, std::uint8_t> registers_;  // IER, LCR, MCR, the PIC masks...
  std::uint8_t dll_ = 0, dlm_ = 0, fcr_ = 0;
  std::deque<std::uint8_t> rx_;
  bool installed_ = false;
  bool inHandler_ = false;
};

}  // namespace testing_support

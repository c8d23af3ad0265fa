// The register accesses to a UART, inline where they are made: UartIn and
// UartOut are In(base + offset) and Out(base + offset, value) for the COM port
// at base, with the same pump point and register rules, and without the port
// decoding when the port is the one the last access reached; UartRegisters
// makes a row of them to one port (the driver makes six for every byte it
// sends). In and Out run the same rules below after decoding the port.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host_state.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "pc/pc_state.h"
#include "pc/uart16550.h"

namespace pc {
namespace port_detail {

// The rules below are inlined into each access even where the compiler
// would rather call them: with the register's offset known at the call, most
// of their tests fold away.

// In and Out look at the host descriptors at most once a millisecond (checking
// the clock every 1024 pump points): a polled transmit makes six port accesses a
// byte, and a read() each would cost far more than the byte. Waits and
// explicit pumps always look.
constexpr int kClockCheckInterval = 1024;

// The clock check and the pump of a pump point that found something to do
// (machine.cpp).
void PumpPointWork(PcState& m);
// A status read at the end of the spin allowance, which may wait (machine.cpp).
std::uint8_t ReadStatusAtAllowanceEnd(PcState& m, ComPort& c, int offset);

// Whether a pump can change anything for this UART: bytes wait on the host
// side (a test peer may always have some), a time-out is due, an enabled
// status interrupt may have changed, or its interrupt is on the bus. What it
// looks at changes only through register accesses (which set the machine's
// work flag when it turns true), pumps, waits and new connections, so an
// access that changed none of it needs no new look.
[[gnu::always_inline]] inline bool NeedsPump(const ComPort& c) {
  const Uart16550& u = c.uart;
  if (!c.line || c.line->inputWaiting()) return true;
  if (u.rxCount > 0 && !u.timeoutPending) return true;
  return (u.ier & (kIerMsi | kIerThre)) != 0 || UartIrqOnBus(u);
}

// Sets the work flag and makes the next pump point do PumpPointWork, keeping
// the count of pump points towards the next look at the clock.
inline void RequestPump(PcState& m) {
  m.work = true;
  m.pumpsCounted += m.pumpFrom - m.pumpIn;
  m.pumpFrom = m.pumpIn = 0;
}

[[gnu::always_inline]] inline void NoteWork(PcState& m, const ComPort& c) {
  if (!m.work && NeedsPump(c)) RequestPump(m);
}

// Signals are acted on only where a halt can unwind cleanly: not inside the
// handler and not inside a register sequence run with interrupts off. Most
// pump points of a polled transmit find nothing to do: they cost a few tests
// until a register access, a controller write, the interrupt flag or the host
// brings something, or the clock is due for a look. noted is the host's
// signal note (host::SignalState::noted), looked up once by the caller.
[[gnu::always_inline]] inline void PumpPoint(PcState& m, const std::atomic<bool>& noted) {
  // The note read first: it is almost never set, and a pump point is made
  // six times a byte.
  if (noted.load(std::memory_order_relaxed) && m.interruptFlag && !m.inHandler) {
    host::ServicePendingSignals();
  }
  // One count down for both reasons to do more: the clock is due for a look,
  // or the work flag is set (RequestPump).
  if (--m.pumpIn < 0) PumpPointWork(m);
}
[[gnu::always_inline]] inline void PumpPoint(PcState& m) {
  PumpPoint(m, host::Host().signals.noted);
}

// The driver polls LSR and MSR in loops. A read that repeats the last access
// with nothing changed counts; past kStatusSpinReads of them each one blocks
// until something happens on the host or the next tick, so a waiting driver
// costs the host nothing and its tick budget still counts. The allowance
// keeps loops that make progress elsewhere fast: draining 1023 waiting bytes
// with a carrier test per byte repeats the MSR read 1023 times. Far from the
// allowance's end the read itself tells whether it repeated: a status read
// gives the value a look without side effects before it would have.
[[gnu::always_inline]] inline std::uint8_t ReadStatus(PcState& m, ComPort& c, int offset) {
  bool repeat = c.pollOffset == offset;
  if (repeat && c.pollRepeats >= kStatusSpinReads - 1)
    return ReadStatusAtAllowanceEnd(m, c, offset);
  Uart16550& u = c.uart;
  std::uint8_t value = offset == kUartLsr ? UartReadLineStatus(u) : UartReadModemStatus(u);
  c.pollRepeats = repeat && value == c.pollValue ? c.pollRepeats + 1 : 0;
  c.pollOffset = offset;
  c.pollValue = value;
  // Only with their interrupts enabled do the status reads change what a
  // pump looks at.
  if (u.ier & (kIerRls | kIerThre | kIerMsi)) NoteWork(m, c);
  return value;
}

[[gnu::always_inline]] inline std::uint8_t ReadRegister(PcState& m, ComPort& c, int offset) {
  switch (offset) {
    case kUartLsr:
    case kUartMsr:
      return ReadStatus(m, c, offset);
    case kUartMcr:
      // The driver's read before every byte: no side effect. Not a status
      // read: the count of repeated ones starts again at the next.
      c.pollOffset = -1;
      return c.uart.mcr;
    default: {
      c.pollOffset = -1;
      std::uint8_t value = UartRead(c.uart, offset);
      // The data and identification reads can leave something for a pump.
      if (offset != kUartLcr && offset != kUartScr) NoteWork(m, c);
      return value;
    }
  }
}

[[gnu::always_inline]] inline void WriteRegister(PcState& m, ComPort& c, int offset,
                                                 std::uint8_t value) {
  Uart16550& u = c.uart;
  c.pollOffset = -1;
  if (offset == kUartRbr && !(u.lcr & host::kLcrDlab)) {
    // A byte sent changes what a pump looks at only for a THRE interrupt or,
    // in loop mode, the receiver it went to.
    if (!UartWriteTransmit(u, value)) return;
  } else if (offset == kUartMcr && (value & 0x1F) == u.mcr) {
    // The driver rewrites the same modem control value before every byte:
    // that write changes nothing.
    return;
  } else {
    UartWrite(u, offset, value);
  }
  NoteWork(m, c);
}

// EnableInterrupts: the flag set, then a pump point.
[[gnu::always_inline]] inline void InterruptsOn(PcState& m, const std::atomic<bool>& noted) {
  if (m.inHandler) return;  // the handler's flag comes back with its IRET
  // A UART holding its line keeps the pump's work flag set, so the pump
  // point below delivers what waited while interrupts were off.
  m.interruptFlag = true;
  if (!m.bus) PumpPoint(m, noted);
}

}  // namespace port_detail

// The accesses to one UART made by one piece of code in a row (the driver's
// byte loop): In, Out and the interrupt flag with exactly the rules, pump
// points and order of UartIn, UartOut, InterruptsOff and InterruptsOn below,
// with the machine and the signal note looked up once for the row instead of
// at every access (they stay bound while any code of the PC runs). An access
// goes through In and Out, decoding the port, whenever base is not the port
// the last access reached or an I/O bus replaces the machine.
class UartRegisters {
 public:
  explicit UartRegisters(std::uint16_t base)
      : m_(Pc()), noted_(host::Host().signals.noted), base_(base) {
    Find();
  }

  [[gnu::always_inline]] std::uint8_t In(int offset) {
    if (c_ == nullptr || c_ != m_.recent) {
      std::uint8_t value = pc::In(static_cast<std::uint16_t>(base_ + offset));
      Find();
      return value;
    }
    port_detail::PumpPoint(m_, noted_);
    return port_detail::ReadRegister(m_, *c_, offset);
  }

  [[gnu::always_inline]] void Out(int offset, std::uint8_t value) {
    if (c_ == nullptr || c_ != m_.recent) {
      pc::Out(static_cast<std::uint16_t>(base_ + offset), value);
      Find();
      return;
    }
    port_detail::WriteRegister(m_, *c_, offset, value);
    // After the write: an interrupt it enabled is delivered here, as the
    // hardware would at once.
    port_detail::PumpPoint(m_, noted_);
  }

  // DisableInterrupts and EnableInterrupts: the driver clears and sets the
  // flag around every byte it sends.
  [[gnu::always_inline]] void InterruptsOff() { m_.interruptFlag = false; }
  [[gnu::always_inline]] void InterruptsOn() { port_detail::InterruptsOn(m_, noted_); }

 private:
  // The port the last access reached, when it is the one at base: the next
  // access goes straight to it while it still is (an I/O bus, or an access to
  // another port through In or Out, changes the machine's recent port).
  void Find() { c_ = m_.recent != nullptr && m_.recentBase == base_ ? m_.recent : nullptr; }

  PcState& m_;
  const std::atomic<bool>& noted_;
  std::uint16_t base_;
  ComPort* c_ = nullptr;
};

// One access each: In(base + offset) and Out(base + offset, value) for the
// COM port at base, without the port decoding when the port is the one the
// last access reached.
[[gnu::always_inline]] inline std::uint8_t UartIn(std::uint16_t base, int offset) {
  return UartRegisters(base).In(offset);
}
[[gnu::always_inline]] inline void UartOut(std::uint16_t base, int offset, std::uint8_t value) {
  UartRegisters(base).Out(offset, value);
}
}  // namespace pc

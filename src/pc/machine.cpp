#include "pc/machine.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/clock.h"
#include "host/diagnostics.h"
#include "host/host_line.h"
#include "host/host_wait.h"
#include "host/signals.h"
#include "pc/pc_state.h"
#include "pc/pic8259.h"
#include "pc/port_access.h"
#include "pc/uart16550.h"

namespace pc {

using namespace port_detail;

namespace {

// The BIOS leaves the timer, keyboard, cascade and floppy lines open.
constexpr std::uint8_t kBiosMasterMask = 0xB8;
constexpr std::uint8_t kBiosSlaveMask = 0xFF;
constexpr std::uint8_t kMasterVectorBase = 0x08;
constexpr std::uint8_t kSlaveVectorBase = 0x70;
constexpr int kCascadeLevel = 2;
// A handler that never clears its UART would hold the line forever; after this
// many deliveries in a row the next pump point carries on.
constexpr int kMaxDeliveriesPerPump = 64;
// A pump point looks at the host descriptors at most once in this time.
constexpr std::int64_t kHostServiceNanos = 1'000'000;
// A serial device's modem lines change without a descriptor saying so: an
// idle wait wakes this often to read them.
constexpr std::int64_t kModemLookNanos = 1'000'000'000;
// How long the end of the program waits for a peer to take what is left.
constexpr int kExitDrainMillis = 500;

inline PcState& M() { return Pc(); }

// At exit the lines of the Machine in use, if one is still built.
void FlushAtExit() {
  if (PcInUse::Find() == nullptr) return;
  MachineFlushLines();
  MachineRestoreTerminals();
}

void RegisterParticipant() {
  PcState& m = M();
  if (!m.participantRegistered) {
    // Ahead of the others: the caller's bytes leave before the sysop's view
    // is drawn.
    host::RegisterWaitParticipant(&m.participant, true);
    m.participantRegistered = true;
  }
}

void Connect(ComPort& c, int index) {
  c.attached = true;
  M().active[M().activeCount++] = &c;
  host::UartPeer* peer = c.testPeer;
  if (!peer) {
    c.line = host::HostLine::Open(host::HostLineAddress(index + 1));
    if (c.line->kind() == host::HostLineKind::kNone) {
      M().lineFailed = true;
      // Kept until the sysop's terminal is restored when there is a view.
      host::Diagnostic("COM" + std::to_string(index + 1) + ": " + c.line->error() +
                       " (no caller's line: carrier down)");
    }
    peer = c.line.get();
    PcState& m = M();
    if (!m.atexitRegistered) {
      m.atexitRegistered = true;
      std::atexit(FlushAtExit);
    }
  }
  RegisterParticipant();
  UartConnect(c.uart, peer);
  RequestPump(M());
}

inline void Attach(ComPort& c, int index) {
  if (!c.attached) Connect(c, index);
}

// The COM port whose eight registers include port, or nullptr.
inline ComPort* ComAt(PcState& m, std::uint16_t port, int& index) {
  // The driver talks to one port: try the one it used last first.
  int last = m.lastCom;
  if (static_cast<unsigned>(port - kComBase[last]) < 8u) {
    index = last;
    return &m.com[last];
  }
  for (int i = 0; i < kComPorts; ++i) {
    if (static_cast<unsigned>(port - kComBase[i]) < 8u) {
      index = m.lastCom = i;
      return &m.com[i];
    }
  }
  return nullptr;
}

void CallVector(std::uint8_t vector, Pic8259& pic, int level) {
  PcState& m = M();
  InterruptHandler handler = m.vectors[vector];
  // The CPU clears the interrupt flag on entry; IRET restores it.
  m.interruptFlag = false;
  m.inHandler = true;
  struct Restore {
    PcState& m;
    ~Restore() {
      m.inHandler = false;
      m.interruptFlag = true;
    }
  } restore{m};
  if (handler) {
    handler();
  } else {
    // The BIOS's answer to an interrupt nobody hooked: mask the line, end it.
    pic.imr = static_cast<std::uint8_t>(pic.imr | (1u << level));
    PicWrite(pic, 0, kPicEoi);
    if (&pic == &m.slave) PicWrite(m.master, 0, kPicEoi);
  }
}

// Level-sensitive delivery: as long as a UART holds its line and the
// controllers let it through, the handler runs again after its end of
// interrupt. Never while the main line has interrupts off, never nested.
void DeliverInterrupts() {
  PcState& m = M();
  for (int round = 0; round < kMaxDeliveriesPerPump; ++round) {
    if (!m.interruptFlag || m.inHandler) return;
    std::uint16_t lines = 0;
    for (int i = 0; i < m.activeCount; ++i) {
      const ComPort& c = *m.active[i];
      if (UartIrqOnBus(c.uart)) lines = static_cast<std::uint16_t>(lines | (1u << c.irq));
    }
    if (lines == 0) return;
    std::uint8_t slaveLines = static_cast<std::uint8_t>(lines >> 8);
    m.slave.irr = slaveLines;
    int slaveLevel = PicPendingLevel(m.slave, slaveLines);
    std::uint8_t masterLines = static_cast<std::uint8_t>(lines & 0xFF);
    if (slaveLevel >= 0) masterLines |= 1u << kCascadeLevel;
    m.master.irr = masterLines;
    int level = PicPendingLevel(m.master, masterLines);
    if (level < 0) return;
    PicAcknowledge(m.master, level);
    if (level == kCascadeLevel && slaveLevel >= 0) {
      PicAcknowledge(m.slave, slaveLevel);
      CallVector(static_cast<std::uint8_t>(m.slave.vectorBase + slaveLevel), m.slave, slaveLevel);
    } else {
      CallVector(static_cast<std::uint8_t>(m.master.vectorBase + level), m.master, level);
    }
  }
}

void Pump(bool serviceHost) {
  PcState& m = M();
  for (int i = 0; i < m.activeCount; ++i) {
    ComPort& c = *m.active[i];
    if (serviceHost && c.line) c.line->Service();
    if (serviceHost || NeedsPump(c)) UartPumpReceive(c.uart);
  }
  DeliverInterrupts();
  bool work = false;
  for (int i = 0; i < m.activeCount; ++i) work = work || NeedsPump(*m.active[i]);
  if (work) {
    RequestPump(m);
  } else {
    m.work = false;
  }
}

// The status value a read of offset would give now, without its side effects.
std::uint8_t PeekStatus(Uart16550& u, int offset) {
  if (offset == kUartLsr) {
    std::uint8_t lsr = u.lsr & static_cast<std::uint8_t>(~(kLsrDr | kLsrThre | kLsrTemt));
    if (u.rxCount > 0) lsr |= kLsrDr;
    if (uart_detail::TransmitterReady(u)) lsr |= kLsrThre | kLsrTemt;
    return lsr;
  }
  std::uint8_t inputs =
      u.peer && !(u.mcr & host::kMcrLoop) ? (u.peer->CurrentModemInputs() & 0xF0) : (u.msr & 0xF0);
  return static_cast<std::uint8_t>(inputs | (u.msr & 0x0F));
}

}  // namespace

namespace port_detail {

void PumpPointWork(PcState& m) {
  // Every pump point since the last look at the clock, this one included,
  // counted first: a pump point inside the pump below counts on from here.
  m.pumpsCounted += m.pumpFrom - m.pumpIn;
  m.pumpFrom = m.pumpIn = 0;
  bool service = false;
  if (m.pumpsCounted >= kClockCheckInterval) {
    m.pumpsCounted = 0;
    std::int64_t now = host::NowNanos();
    if (now - m.lastHostService >= kHostServiceNanos) {
      m.lastHostService = now;
      service = true;
    }
  }
  if (service || m.work) Pump(service);
  // Work left (the pump requested it again) makes the next pump point pump;
  // else the count runs to the next look at the clock: the pump point that
  // takes it below zero is the kClockCheckInterval-th since the last.
  if (!m.work) {
    m.pumpsCounted += m.pumpFrom - m.pumpIn;
    m.pumpFrom = m.pumpIn = std::max(0, kClockCheckInterval - 1 - m.pumpsCounted);
  }
}

// At the allowance's end the wait comes before the read, so the read sees
// what the wait brought.
std::uint8_t ReadStatusAtAllowanceEnd(PcState& m, ComPort& c, int offset) {
  if (PeekStatus(c.uart, offset) == c.pollValue) {
    if (c.pollRepeats < kStatusSpinReads) ++c.pollRepeats;
    if (c.pollRepeats >= kStatusSpinReads && !m.inHandler) {
      host::WaitForActivityOrTick();
      // This wait is the streak's own: the streak goes on.
      c.pollRepeats = kStatusSpinReads;
    }
  } else {
    c.pollRepeats = 0;
  }
  std::uint8_t value =
      offset == kUartLsr ? UartReadLineStatus(c.uart) : UartReadModemStatus(c.uart);
  c.pollOffset = offset;
  c.pollValue = value;
  NoteWork(m, c);
  return value;
}

}  // namespace port_detail

// Moves bytes the lines already hold; the host itself is read by the waits
// (ready descriptors) and by LookAtHost.
void LineParticipant::Pump() { pc::Pump(false); }

void LineParticipant::LookAtHost() {
  PcState& m = M();
  m.lastHostService = host::NowNanos();
  pc::Pump(true);
}

std::int64_t LineParticipant::Deadline() {
  PcState& m = M();
  for (ComPort& c : m.com) {
    if (c.line && c.line->kind() == host::HostLineKind::kSerial && !c.line->hungUp())
      return m.lastHostService + kModemLookNanos;
  }
  return host::kNoDeadline;
}

void LineParticipant::BeforeWait() {
  for (ComPort& c : M().com) {
    if (!c.line) continue;
    bool wasUp = !c.line->hungUp();
    c.line->Flush();
    if (wasUp && c.line->hungUp()) hungUpInFlush_ = true;
  }
}

void LineParticipant::AddPollFds(std::vector<pollfd>& fds) {
  added_.clear();
  for (ComPort& c : M().com) {
    if (!c.line) continue;
    std::size_t before = fds.size();
    c.line->AddPollFds(fds);
    added_.emplace_back(c.line.get(), fds.size() - before);
  }
}

void LineParticipant::AfterWait(std::span<const pollfd> fds) {
  std::size_t at = 0;
  for (auto& [line, count] : added_) {
    if (at + count > fds.size()) break;
    bool stillOpen = false;
    for (ComPort& c : M().com) stillOpen = stillOpen || c.line.get() == line;
    if (stillOpen) line->AfterWait(fds.subspan(at, count));
    at += count;
  }
  added_.clear();
  hungUpInFlush_ = false;
  // The poll looked at every descriptor; only the modem lines of a serial
  // device need a look of their own. A wait also ends any run of unchanged
  // status reads: the loop that made them is not spinning.
  PcState& m = M();
  m.lastHostService = host::NowNanos();
  for (ComPort& c : m.com) {
    c.pollRepeats = 0;
    if (c.line) c.line->PollModemLines();
  }
  RequestPump(m);
}

PcState::PcState() {
  for (int i = 0; i < kComPorts; ++i) {
    UartReset(com[i].uart);
    com[i].irq = kComStandardIrq[i];
  }
  PicReset(master, kMasterVectorBase, kBiosMasterMask);
  PicReset(slave, kSlaveVectorBase, kBiosSlaveMask);
}

PcState::~PcState() {
  if (participantRegistered) host::UnregisterWaitParticipant(&participant);
}

std::uint8_t In(std::uint16_t port) {
  PcState& m = M();
  if (m.bus) return m.bus->In(port);
  PumpPoint(m);
  int index = 0;
  if (ComPort* c = ComAt(m, port, index)) {
    Attach(*c, index);
    m.recent = c;
    m.recentBase = kComBase[index];
    return ReadRegister(m, *c, port - kComBase[index]);
  }
  switch (port) {
    case kPic1Command:
    case kPic1Data:
      return PicRead(m.master, port - kPic1Command);
    case kPic2Command:
    case kPic2Data:
      return PicRead(m.slave, port - kPic2Command);
    default:
      return 0xFF;
  }
}

void Out(std::uint16_t port, std::uint8_t value) {
  PcState& m = M();
  if (m.bus) {
    m.bus->Out(port, value);
    return;
  }
  int index = 0;
  if (ComPort* c = ComAt(m, port, index)) {
    Attach(*c, index);
    m.recent = c;
    m.recentBase = kComBase[index];
    WriteRegister(m, *c, port - kComBase[index], value);
  } else if (port == kPic1Command || port == kPic1Data) {
    PicWrite(m.master, port - kPic1Command, value);
    RequestPump(m);
  } else if (port == kPic2Command || port == kPic2Data) {
    PicWrite(m.slave, port - kPic2Command, value);
    RequestPump(m);
  }
  // After the write: an interrupt it enabled (IER, OUT2, a mask, an end of
  // interrupt) is delivered here, as the hardware would at once.
  PumpPoint(m);
}

InterruptHandler GetVector(std::uint8_t vector) { return M().vectors[vector]; }
void SetVector(std::uint8_t vector, InterruptHandler handler) { M().vectors[vector] = handler; }

void DisableInterrupts() { M().interruptFlag = false; }

void EnableInterrupts() { port_detail::InterruptsOn(M(), host::Host().signals.noted); }

bool InterruptsEnabled() { return M().interruptFlag; }

void SetIoBus(IoBus* bus) {
  PcState& m = M();
  m.bus = bus;
  // A bus sees every access: none may go straight to a UART.
  m.recent = nullptr;
}

void SetUartIrq(int comPort, int irq) {
  if (comPort < 1 || comPort > kComPorts || irq < 0 || irq > 15) return;
  M().com[comPort - 1].irq = irq;
  RequestPump(M());
}

void AttachUartPeer(int comPort, host::UartPeer* peer) {
  if (comPort < 1 || comPort > kComPorts) return;
  PcState& m = M();
  ComPort& c = m.com[comPort - 1];
  c.line.reset();
  c.testPeer = peer;
  if (c.attached) {
    int kept = 0;
    for (int i = 0; i < m.activeCount; ++i) {
      if (m.active[i] != &c) m.active[kept++] = m.active[i];
    }
    m.activeCount = kept;
  }
  c.attached = false;
  c.uart.peer = nullptr;
  c.pollOffset = -1;
  m.recent = nullptr;
}

void MachinePump() {
  if (M().bus) return;
  Pump(true);
}

void MachineFlushLines() {
  // A peer that reads gets the last screen; one that reads nothing costs half
  // a second, so a stalled caller never holds the end (see the driver).
  for (ComPort& c : M().com) {
    if (c.line) c.line->Drain(kExitDrainMillis);
  }
}

void MachineRestoreTerminals() {
  for (ComPort& c : M().com) {
    if (host::HostLine* line = c.line.get()) line->RestoreTerminal();
  }
}

bool HostLineFailed() { return M().lineFailed; }

LineWindowSizes LineWindowSizesOf(int comPort) {
  if (comPort < 1 || comPort > kComPorts) return {};
  const host::HostLine* line = M().com[comPort - 1].line.get();
  if (line == nullptr) return {};
  return {line->windowSize(), line->terminalSize()};
}

host::HostLine* HostLineForTest(int comPort) {
  if (comPort < 1 || comPort > kComPorts) return nullptr;
  return M().com[comPort - 1].line.get();
}

}  // namespace pc

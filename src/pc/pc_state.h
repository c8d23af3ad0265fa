// The emulated PC's state: the four COM ports (UART, IRQ line, host line),
// the two interrupt controllers, the vector table and interrupt flag, what the
// pump points keep between calls, and the DOS services in use. One PcState
// belongs to the Machine, which binds it while it lives; the PC's code reaches
// it through Pc(). Its rules live in machine.cpp and dos_interrupts.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "host/host_line.h"
#include "host/host_wait.h"
#include "host/record_in_use.h"
#include "pc/dos_interrupts.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/uart16550.h"

namespace pc {

struct ComPort {
  Uart16550 uart;
  int irq = 0;
  bool attached = false;  // uart.peer is set (lazily, at the first access)
  host::UartPeer* testPeer = nullptr;
  std::unique_ptr<host::HostLine> line;
  // The last access to this UART was a read of pollOffset that gave pollValue.
  int pollOffset = -1;
  std::uint8_t pollValue = 0;
  int pollRepeats = 0;
};

class LineParticipant : public host::WaitParticipant {
 public:
  void Pump() override;
  void LookAtHost() override;
  std::int64_t Deadline() override;
  void BeforeWait() override;
  bool HasPending() override { return hungUpInFlush_; }
  void AddPollFds(std::vector<pollfd>& fds) override;
  void AfterWait(std::span<const pollfd> fds) override;

 private:
  // Which line added how many descriptors in the last AddPollFds.
  std::vector<std::pair<host::HostLine*, std::size_t>> added_;
  // A line whose flush before this wait found the caller gone: the line no
  // longer takes part in the poll, so nothing else would end the wait before
  // the door's next timing moment. The wait only looks, and the door sees the
  // lost carrier at once.
  bool hungUpInFlush_ = false;
};

struct PcState {
  ComPort com[kComPorts];
  Pic8259 master;
  Pic8259 slave;
  InterruptHandler vectors[256] = {};
  bool interruptFlag = true;
  bool inHandler = false;
  IoBus* bus = nullptr;
  // Pump points left before one does PumpPointWork: 0 while work waits,
  // else the count to the next look at the clock. pumpFrom is what it was
  // last set to, and pumpsCounted the pump points since the last look
  // before that (see port_detail::PumpPoint and RequestPump).
  int pumpIn = 0;
  int pumpFrom = 0;
  int pumpsCounted = 0;
  std::int64_t lastHostService = 0;
  // The attached ports, so the pump points visit only those (usually one).
  ComPort* active[kComPorts] = {};
  int activeCount = 0;
  // The last pump left something that a pump may act on (see NeedsPump), or
  // something changed since that the next pump must look at. Set through
  // port_detail::RequestPump, which also makes the next pump point pump.
  bool work = true;
  LineParticipant participant;
  bool participantRegistered = false;
  bool atexitRegistered = false;
  // A host line was asked for and could not be opened (or was refused).
  bool lineFailed = false;

  // The COM port of the driver's last access, tried first at the next.
  int lastCom = 0;
  // The attached COM port of the last access and its base, for the accesses
  // made inline (port_access.h); nullptr while an I/O bus replaces the
  // machine or before the first access.
  ComPort* recent = nullptr;
  std::uint16_t recentBase = 0;
  // The DOS services the door's INT calls reach (SetInterruptServices), and
  // the stand-in's own, used while none is set.
  InterruptServices* installedServices = nullptr;
  std::unique_ptr<InterruptServices> hostServices = MakeHostServices();

  PcState();  // the machine as the BIOS leaves it
  ~PcState();
  PcState(const PcState&) = delete;
  PcState& operator=(const PcState&) = delete;
};

using PcInUse = host::RecordInUse<PcState>;

// The PC of the Machine in use.
inline PcState& Pc() { return PcInUse::Get(); }

}  // namespace pc

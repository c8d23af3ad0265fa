#include "comm/multitasker.h"

#include <iterator>

#include "door/door.h"
#include "pc/dos_interrupts.h"
#include "pc/machine.h"

namespace comm {

namespace {

bool ProbeDesqview() {
  // DOS set-date carrying "DESQ" in CX and DX: DESQview answers, DOS refuses.
  pc::Registers r;
  r.ax = 0x2B01;
  r.cx = 0x4445;
  r.dx = 0x5351;
  pc::Intr(0x21, r);
  return r.al() != 0xFF;
}

bool ProbeWindows() {
  pc::Registers r;
  r.ax = 0x1600;
  pc::Intr(0x2F, r);
  std::uint8_t al = r.al();
  return al != 0x00 && al != 0x01 && al != 0x02 && al != 0x80;
}

// OS/2 virtual DOS machines report DOS 20.xx: 20.00 for 2.0, 20.10 and up for
// 2.1 and later.
pc::Registers DosVersion() {
  pc::Registers r;
  r.ax = 0x3000;
  pc::Intr(0x21, r);
  return r;
}

bool ProbeOs2v20() {
  pc::Registers r = DosVersion();
  return r.al() >= 20 && r.ah() < 10;
}

bool ProbeOs2v21() {
  pc::Registers r = DosVersion();
  return r.al() >= 20 && r.ah() >= 10;
}

bool ProbeHost() { return pc::HostWaitAvailable(); }

void ReleaseNothing(std::int64_t) {}

void ReleaseDesqview(std::int64_t) {
  pc::Registers r;
  r.ax = 0x101A;  // switch to DESQview's stack
  pc::Intr(0x15, r);
  r.ax = 0x1000;  // pause: give up the rest of the slice
  pc::Intr(0x15, r);
  r.ax = 0x1025;  // back to the program's stack
  pc::Intr(0x15, r);
}

void ReleaseVirtualMachine(std::int64_t) {
  pc::Registers r;
  r.ax = 0x1680;
  pc::Intr(0x2F, r);
}

void ReleaseOs2Idle(std::int64_t) {
  // DX is the caller's again afterwards: the registers are a local copy.
  pc::Registers r;
  r.dx = 0;
  r.ax = 1;
  // The halt waits for an interrupt, so they must be let through first.
  pc::EnableInterrupts();
  pc::IdleHalt(r);
}

void ReleaseHost(std::int64_t wakeBy) { pc::HostWait(wakeBy); }

using Probe = bool (*)();
using Release = void (*)(std::int64_t wakeBy);

// Indexed by kind; kind 0 has no probe.
constexpr Probe kProbes[] = {nullptr,     ProbeDesqview, ProbeWindows,
                             ProbeOs2v20, ProbeOs2v21,   ProbeHost};
constexpr Release kReleases[] = {ReleaseNothing,        ReleaseDesqview, ReleaseVirtualMachine,
                                 ReleaseVirtualMachine, ReleaseOs2Idle,  ReleaseHost};
static_assert(std::size(kProbes) == kMultitaskerHost + 1);
static_assert(std::size(kReleases) == kMultitaskerHost + 1);

}  // namespace

std::int16_t DetectMultitasker() {
  for (std::int16_t kind = kMultitaskerDesqview; kind <= kMultitaskerHost; ++kind) {
    if (kProbes[kind]()) {
      door::Current().port.multitaskerKind = kind;
      return kind;
    }
  }
  return kMultitaskerNone;
}

void ReleaseTimeSlice(std::int64_t wakeBy) {
  if (door::Current().port.multitaskerKind < 0 ||
      door::Current().port.multitaskerKind > kMultitaskerHost)
    return;
  kReleases[door::Current().port.multitaskerKind](wakeBy);
}

}  // namespace comm

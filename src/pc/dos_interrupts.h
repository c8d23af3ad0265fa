// The PC software-interrupt services the door calls for multitasker support
// (INT 21h, 2Fh, 15h), the idle halt of an OS/2 virtual DOS machine, and the
// host operating system's own way to give the processor away. On Linux no
// multitasker answers, so every probe reads "absent"; tests install their own.
#pragma once

#include <cstdint>
#include <memory>

namespace pc {

// The general registers as a real-mode INT call sees them.
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;

  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  void SetAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void SetAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
};

class InterruptServices {
 public:
  virtual ~InterruptServices() = default;
  // INT number with regs, which the service updates as the real one would.
  virtual void Intr(std::uint8_t number, Registers& regs) = 0;
  // HLT directly followed by the bytes 35h CAh, with interrupts enabled and
  // regs loaded: the idle call of the OS/2 2.1 virtual DOS machine.
  virtual void IdleHalt(Registers& regs) = 0;
  // Whether the host gives a wait that releases the processor until a key, a
  // received byte, a line change or a signal.
  virtual bool HostWaitAvailable() = 0;
  // That wait, ending at wakeBy (monotonic) at the latest: the next moment at
  // which the waiting loop has something to do on its own.
  virtual void HostWait(std::int64_t wakeBy) = 0;
};

void Intr(std::uint8_t number, Registers& regs);
void IdleHalt(Registers& regs);
bool HostWaitAvailable();
void HostWait(std::int64_t wakeBy);

// Installs services (nullptr puts the host's back). The caller keeps ownership.
void SetInterruptServices(InterruptServices* services);
// The stand-in's own services, which the PC's state keeps for when none is set.
std::unique_ptr<InterruptServices> MakeHostServices();

}  // namespace pc

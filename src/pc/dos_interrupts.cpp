#include "pc/dos_interrupts.h"

#include "host/host_wait.h"
#include "pc/pc_state.h"

namespace pc {
namespace {

// DOS version the stand-in reports: 5.00, which no multitasker probe takes
// for OS/2.
constexpr std::uint8_t kDosMajor = 5;
constexpr std::uint8_t kDosMinor = 0;

class HostServices : public InterruptServices {
 public:
  void Intr(std::uint8_t number, Registers& regs) override {
    if (number == 0x21 && regs.ah() == 0x2B) {
      // Set date with CX = 4445h is no valid year: DOS refuses with AL = FFh,
      // which is also what a system without DESQview answers.
      regs.SetAl(0xFF);
    } else if (number == 0x21 && regs.ah() == 0x30) {
      regs.SetAl(kDosMajor);
      regs.SetAh(kDosMinor);
    } else if (number == 0x2F && regs.ax == 0x1600) {
      regs.SetAl(0x00);  // no Windows enhanced mode
    }
    // The release calls (INT 15h, INT 2Fh AX = 1680h) have no one to reach.
  }
  // A HLT waits for the next interrupt: the timer tick, a key or the line.
  void IdleHalt(Registers&) override { host::WaitForActivityOrTick(); }
  bool HostWaitAvailable() override { return true; }
  void HostWait(std::int64_t wakeBy) override { host::WaitForActivity(wakeBy); }
};

InterruptServices& Services() {
  PcState& pc = Pc();
  return pc.installedServices ? *pc.installedServices : *pc.hostServices;
}

}  // namespace

std::unique_ptr<InterruptServices> MakeHostServices() { return std::make_unique<HostServices>(); }

void Intr(std::uint8_t number, Registers& regs) { Services().Intr(number, regs); }
void IdleHalt(Registers& regs) { Services().IdleHalt(regs); }
bool HostWaitAvailable() { return Services().HostWaitAvailable(); }
void HostWait(std::int64_t wakeBy) { Services().HostWait(wakeBy); }
void SetInterruptServices(InterruptServices* services) { Pc().installedServices = services; }

}  // namespace pc

// The UART driver on the emulated PC with a scripted caller on the far side:
// random byte streams (XON and XOFF among them), CTS and carrier changes, a
// stalled transmitter, line parameters and FIFO levels of any value, reads and
// writes in any order, on any port and interrupt line. The clock is a test
// clock, so the 2160-tick budget passes in no time. Every byte the caller sent
// other than XON and XOFF must be read back in order while fewer than 1023
// wait; the caller must receive what the door wrote, in order, nothing twice
// and nothing invented, all of it while CTS stayed up and nothing stalled.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "comm/uart_driver.h"
#include "door/door.h"
#include "fuzz_support.h"
#include "host/clock.h"
#include "host/host_wait.h"
#include "pc/machine.h"
#include "pc/uart16550.h"
#include "support/fresh_machine.h"
#include "support/fresh_state.h"

namespace {

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;

class ScriptedCaller : public host::UartPeer {
 public:
  bool ReceiveByte(std::uint8_t& byte) override {
    if (!incoming.empty()) {
      byte = incoming.front();
      incoming.pop_front();
      return true;
    }
    // A caller who sent XOFF sends XON again in the end: without it a write
    // waits for ever, as it should.
    if (doorWriting && door::Current().port.xoffReceived) {
      byte = kXon;
      return true;
    }
    return false;
  }
  bool CanTransmit() override { return !stalled; }
  void Transmit(std::uint8_t byte) override { received.push_back(static_cast<char>(byte)); }
  std::uint8_t ModemInputs() override { return inputs; }

  std::deque<std::uint8_t> incoming;
  std::string received;
  bool stalled = false;
  bool doorWriting = false;
  std::uint8_t inputs = host::kMsrCts | host::kMsrDsr | host::kMsrDcd;
};

constexpr std::int16_t kIrqs[] = {0, 3, 4, 5, 7, 9, 10, 11, 12, 15};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int32_t Int32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<std::int32_t>(v);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

bool IsSubsequence(const std::string& part, const std::string& whole) {
  std::size_t j = 0;
  for (char c : whole) {
    if (j < part.size() && part[j] == c) ++j;
  }
  return j == part.size();
}

struct Run {
  ScriptedCaller caller;
  fuzz::NoCaller others[pc::kComPorts];
  std::string expectedIn;  // every data byte the caller sent
  std::string readBack;
  std::string written;
  bool flowClean = true;  // CTS up and no stall for every write so far
  int heldWrites = 0;     // writes tried with CTS down or the transmitter stalled

  void Drain() {
    while (comm::PortCharReady()) readBack.push_back(static_cast<char>(comm::PortReadChar()));
  }
  // Pumps until everything the caller queued has been taken in and read.
  void Settle() {
    for (int i = 0; i < 200 && (!caller.incoming.empty() || comm::PortCharReady() || i < 3); ++i) {
      pc::MachinePump();
      host::WaitForActivityOrTick();
      Drain();
    }
    fuzz::Check(caller.incoming.empty(), "the receiver takes in every byte the caller sent");
    fuzz::Check(readBack == expectedIn, "the door reads every data byte once, in order");
  }
  // Data bytes sent and not read yet: in the ring buffer or on their way.
  std::size_t Waiting() const { return expectedIn.size() - readBack.size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static host::TestClock clock;
  static door::Door door;
  static door::CurrentDoor current(door);
  testing_support::FreshMachine();
  host::SetClock(&clock);
  door::Current().port = door::PortState{};
  door::Current() = door::Door{};
  // The caller logs on now: a held write polices the session's limits, and a
  // logon hours before the test clock's time would end it at the first one.
  testing_support::LogOnNow();
  Run run;

  Input in(data, size);
  int port = 1 + in.Byte() % 4;
  std::int16_t irq = kIrqs[in.Byte() % std::size(kIrqs)];
  for (int p = 1; p <= pc::kComPorts; ++p) {
    pc::AttachUartPeer(p,
                       p == port ? static_cast<host::UartPeer*>(&run.caller) : &run.others[p - 1]);
  }
  if (irq != 0) pc::SetUartIrq(port, irq);
  door::Current().session.irqNumber = irq;
  door::Current().session.comPort = static_cast<std::int16_t>(port);
  comm::PortOpen(static_cast<std::int16_t>(port));
  comm::PortSetParams(38400, 8, 0, 1);

  while (!in.empty()) {
    std::uint8_t op = in.Byte();
    switch (op % 10) {
      case 0: {  // the caller types
        int length = 1 + in.Byte() % 64;
        for (int i = 0; i < length && !in.empty(); ++i) {
          std::uint8_t b = in.Byte();
          bool flow = b == kXon || b == kXoff;
          if (!flow && run.Waiting() >= 1000) continue;  // keep clear of the ring's overflow
          run.caller.incoming.push_back(b);
          if (!flow) run.expectedIn.push_back(static_cast<char>(b));
        }
        break;
      }
      case 1:
        pc::MachinePump();
        run.Drain();
        break;
      case 2: {  // the door writes a byte
        std::uint8_t b = in.Byte();
        bool clean = (run.caller.inputs & host::kMsrCts) != 0 && !run.caller.stalled;
        // A held write spends its whole tick budget, 2160 waits: one an input
        // shows it, more would only slow the fuzzing down.
        if (!clean && ++run.heldWrites > 1) break;
        run.flowClean = run.flowClean && clean;
        run.written.push_back(static_cast<char>(b));
        run.caller.doorWriting = true;
        comm::PortWriteChar(b);
        run.caller.doorWriting = false;
        break;
      }
      case 3:
        run.caller.inputs ^= host::kMsrCts;
        break;
      case 4:
        run.caller.inputs ^= host::kMsrDcd;
        break;
      case 5:
        run.caller.stalled = !run.caller.stalled;
        break;
      case 6: {
        std::int32_t rate = in.Int32();
        std::int16_t dataBits = static_cast<std::int16_t>(in.Byte() % 12);
        std::int16_t parity = static_cast<std::int16_t>(static_cast<std::int8_t>(in.Byte()) % 4);
        std::int16_t stopBits = static_cast<std::int16_t>(in.Byte() % 4);
        comm::PortSetParams(rate, dataBits, parity, stopBits);
        break;
      }
      case 7:
        // Switching the FIFO on or off empties it, as on the chip: what waits
        // there is taken in first, so that no byte is lost by the test's doing.
        run.Settle();
        comm::PortSetFifo(static_cast<std::int16_t>(in.Byte() % 16));
        break;
      case 8:
        fuzz::Check(comm::PortCarrier() == ((run.caller.inputs & host::kMsrDcd) != 0),
                    "PortCarrier follows the caller's DCD");
        break;
      default:
        clock.AdvanceMillis(in.Byte());
        break;
    }
  }

  run.caller.stalled = false;
  run.caller.inputs |= host::kMsrCts;
  run.Settle();
  for (int i = 0; i < 4; ++i) host::WaitForActivityOrTick();
  fuzz::Check(IsSubsequence(run.caller.received, run.written),
              "the caller gets only what was written, in order");
  if (run.flowClean)
    fuzz::Check(run.caller.received == run.written, "with CTS up nothing is dropped");

  std::uint8_t vector = door::Current().port.irqVector;
  comm::PortClose();
  fuzz::Check(pc::GetVector(vector) == nullptr, "PortClose gives the vector back");
  fuzz::Check(!door::Current().port.portIsOpen, "PortClose closes");
  testing_support::FreshMachine();
  door::Current().port = door::PortState{};
  host::SetClock(nullptr);
  return 0;
}

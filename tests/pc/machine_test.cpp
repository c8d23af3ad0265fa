/*
 * Exercises the emulated PC at its port level: reads and writes of ports, interrupt vectors, the
 * two interrupt controllers and the UARTs behind them. A test queues bytes at a fake peer and then
 * reaches a pump point, either MachinePump or an ordinary port access. There the machine may run
 * the installed handler, which records what it saw in one global log. Other tests use a test clock
 * to measure when repeated status reads start to wait. The fixture resets machine and log, so a
 * test that needs the interrupt path first programs the chip, vector and mask itself.
 */
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <string>

#include "host/clock.h"
#include "host/host_wait.h"
#include "pc/uart16550.h"
#include "pc/uart_fake_peer.h"
#include "support/fresh_machine.h"

namespace pc {
namespace {

constexpr std::uint16_t kCom1 = 0x3F8;

// What the interrupt handlers below saw. Handlers are plain functions, so the
// fixture keeps their state here.
struct HandlerLog {
  int calls = 0;
  int depth = 0;
  int maxDepth = 0;
  bool sawInterruptsEnabled = false;
  std::string bytes;
  // From here down the fields are settings: a test changes them before it pumps, and the handler
  // reads them without writing them.
  std::uint16_t base = kCom1;
  bool secondPic = false;
  bool sendEoi = true;
  // Leaves the remaining bytes in the chip, so that its interrupt line stays up after the handler
  // returns.
  bool onePerCall = false;
};
HandlerLog handlerLog;

// Drains the UART as the door's handler does: IIR, then bytes while DR is
// set, then end of interrupt (second controller first).
void DrainingHandler() {
  HandlerLog& log = handlerLog;
  ++log.calls;
  ++log.depth;
  // A depth above 1 would mean that the handler was entered again from one of its own port
  // accesses.
  if (log.depth > log.maxDepth) log.maxDepth = log.depth;
  if (InterruptsEnabled()) log.sawInterruptsEnabled = true;
  std::uint8_t iir = In(log.base + kUartIir);
  // The mask drops bit 3 and the FIFO bits, so a time-out passes as received data: 0xCC & 0x07 and
  // 0xC4 & 0x07 are both 0x04.
  if ((iir & 0x07) == kIirRda) {
    do {
      log.bytes.push_back(static_cast<char>(In(log.base + kUartRbr)));
    } while (!log.onePerCall && (In(log.base + kUartLsr) & kLsrDr));
  }
  if (log.sendEoi) {
    if (log.secondPic) Out(kPic2Command, 0x20);
    Out(kPic1Command, 0x20);
  }
  --log.depth;
}

class MachineTest : public ::testing::Test {
 protected:
  // Renews the machine and the log but not the peer, so bytes left in the peer would carry over
  // when a test calls this between cases.
  void SetUp() override {
    testing_support::FreshMachine();
    handlerLog = HandlerLog{};
    AttachUartPeer(1, &peer);
  }
  // Runs while the peer, whose address the machine was given, still exists.
  void TearDown() override { testing_support::FreshMachine(); }

  // The driver's way of opening COM1 on IRQ 4 with the FIFO at 14.
  void OpenCom1() {
    // These two reads clear a leftover byte and a pending interrupt cause before anything is
    // enabled.
    In(kCom1 + kUartRbr);
    In(kCom1 + kUartIir);
    DisableInterrupts();
    // The first controller's lines start at vector 8, so IRQ 4 is 8 + 4 = 0x0C.
    SetVector(0x0C, DrainingHandler);
    // 0x0B raises DTR, RTS and OUT2; without OUT2 the chip's interrupt does not reach the
    // controller.
    Out(kCom1 + kUartMcr, In(kCom1 + kUartMcr) | 0x0B);
    Out(kCom1 + kUartIer, 0x01);
    // Clears the mask bit of IRQ 4: 0xB8 & ~0x10 = 0xA8.
    Out(kPic1Data, In(kPic1Data) & ~0x10);
    EnableInterrupts();
    // Switching the FIFO on empties the receiver, so bytes meant for the handler must arrive after
    // this.
    Out(kCom1 + kUartFcr, 0xC1);
  }

  FakeUartPeer peer;
};

TEST_F(MachineTest, UnknownPortsReadFFAndIgnoreWrites) {
  // 0x0400 is the first port after COM1's eight registers, 0x3F8 to 0x3FF.
  for (std::uint16_t port : {0x0000, 0x0080, 0x0378, 0x03F0, 0x0400, 0xFFFF}) {
    SCOPED_TRACE(port);
    Out(port, 0x12);
    EXPECT_EQ(In(port), 0xFF);
  }
}

TEST_F(MachineTest, ControllersStartAtTheBiosMasksAndKeepWrittenOnes) {
  EXPECT_EQ(In(kPic1Data), 0xB8);
  EXPECT_EQ(In(kPic2Data), 0xFF);
  Out(kPic1Data, 0xA8);
  Out(kPic2Data, 0xFB);
  EXPECT_EQ(In(kPic1Data), 0xA8);
  EXPECT_EQ(In(kPic2Data), 0xFB);
}

TEST_F(MachineTest, VectorsKeepTheirHandlers) {
  EXPECT_EQ(GetVector(0x0C), nullptr);
  SetVector(0x0C, DrainingHandler);
  EXPECT_EQ(GetVector(0x0C), &DrainingHandler);
  SetVector(0x0C, nullptr);
  EXPECT_EQ(GetVector(0x0C), nullptr);
}

TEST_F(MachineTest, EachUartAnswersAtItsOwnBase) {
  FakeUartPeer others[3];
  for (int com = 2; com <= 4; ++com) AttachUartPeer(com, &others[com - 2]);
  // All four scratch registers are written before one is read: if the ports shared a register,
  // each would read back the last value, 0x13.
  for (int i = 0; i < kComPorts; ++i)
    Out(kComBase[i] + kUartScr, static_cast<std::uint8_t>(0x10 + i));
  for (int i = 0; i < kComPorts; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(In(kComBase[i] + kUartScr), 0x10 + i);
    Out(kComBase[i], static_cast<std::uint8_t>('a' + i));
  }
  EXPECT_EQ(peer.sent, "a");
  EXPECT_EQ(others[2].sent, "d");
}

TEST_F(MachineTest, ReceivedBytesReachTheHandlerAtTheNextPumpPoint) {
  OpenCom1();
  peer.Arrive("hello");
  EXPECT_EQ(handlerLog.calls, 0) << "nothing runs between pump points";
  MachinePump();
  EXPECT_EQ(handlerLog.bytes, "hello");
  EXPECT_FALSE(handlerLog.sawInterruptsEnabled) << "the handler runs with interrupts off";
  EXPECT_TRUE(InterruptsEnabled()) << "and the flag comes back after it";
  peer.Arrive("!");
  // A plain register read is a pump point too, so the handler has run by the time it returns.
  In(kCom1 + kUartScr);
  EXPECT_EQ(handlerLog.bytes, "hello!");
}

// Each case closes one of the four gates between chip and handler and leaves the other three open,
// so it shows that this gate alone holds delivery back.
TEST_F(MachineTest, DeliveryNeedsFlagMaskIerAndOut2) {
  struct Case {
    const char* name;
    void (*block)();
    void (*unblock)();
  };
  const Case cases[] = {
      {"interrupt flag", [] { DisableInterrupts(); }, [] { EnableInterrupts(); }},
      {"controller mask", [] { Out(kPic1Data, In(kPic1Data) | 0x10); },
       [] { Out(kPic1Data, In(kPic1Data) & ~0x10); }},
      {"interrupt enable", [] { Out(kCom1 + kUartIer, 0x00); },
       [] { Out(kCom1 + kUartIer, 0x01); }},
      {"OUT2", [] { Out(kCom1 + kUartMcr, 0x03); }, [] { Out(kCom1 + kUartMcr, 0x0B); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    OpenCom1();
    c.block();
    peer.Arrive("ab");
    // The three kinds of pump point are tried in turn, a pump, a read and a write, and none may
    // deliver while the gate is closed.
    MachinePump();
    In(kCom1 + kUartScr);
    Out(kCom1 + kUartScr, 0);
    EXPECT_EQ(handlerLog.calls, 0);
    // Opening the gate is itself a port write or EnableInterrupts, so the bytes arrive inside this
    // call without a further pump.
    c.unblock();
    EXPECT_EQ(handlerLog.bytes, "ab") << "delivered at the call that unblocked it";
  }
}

TEST_F(MachineTest, LevelSensitiveLineRunsTheHandlerAgainAfterItsEoi) {
  OpenCom1();
  handlerLog.onePerCall = true;
  peer.Arrive("xyz");
  // One pump runs the handler three times, once for each byte: the line is still up after each end
  // of interrupt, and the next run begins after the last has returned.
  MachinePump();
  EXPECT_EQ(handlerLog.bytes, "xyz");
  EXPECT_EQ(handlerLog.calls, 3);
  EXPECT_EQ(handlerLog.maxDepth, 1) << "never re-entered";
}

TEST_F(MachineTest, WithoutEndOfInterruptNothingMoreIsDelivered) {
  OpenCom1();
  handlerLog.onePerCall = true;
  handlerLog.sendEoi = false;
  peer.Arrive("xy");
  MachinePump();
  EXPECT_EQ(handlerLog.calls, 1);
  MachinePump();
  EXPECT_EQ(handlerLog.calls, 1) << "IRQ 4 still in service";
  handlerLog.sendEoi = true;
  // The test now sends the missing end of interrupt itself. This write is also a pump point, so
  // the handler takes 'y' before it returns.
  Out(kPic1Command, 0x20);
  EXPECT_EQ(handlerLog.bytes, "xy");
}

TEST_F(MachineTest, HandlerIsNotReenteredWhileItsOwnReadsPump) {
  OpenCom1();
  // More than the FIFO holds: the rest comes in through the handler's own register reads, so its
  // loop keeps finding DR set.
  peer.Arrive(std::string(100, 'q'));
  MachinePump();
  EXPECT_EQ(handlerLog.bytes, std::string(100, 'q')) << "one pass drains what keeps arriving";
  EXPECT_EQ(handlerLog.maxDepth, 1);
}

TEST_F(MachineTest, SecondControllerLineNeedsBothEndsOfInterrupt) {
  SetUartIrq(1, 10);
  In(kCom1 + kUartRbr);
  DisableInterrupts();
  SetVector(0x72, DrainingHandler);
  Out(kCom1 + kUartMcr, 0x0B);
  Out(kCom1 + kUartIer, 0x01);
  Out(kPic2Data, In(kPic2Data) & ~0x04);
  EnableInterrupts();
  handlerLog.secondPic = true;
  handlerLog.onePerCall = true;
  peer.Arrive("ab");
  MachinePump();
  EXPECT_EQ(handlerLog.bytes, "ab");
  EXPECT_EQ(handlerLog.calls, 2);

  handlerLog.secondPic = false;  // only the first controller hears the EOI now
  peer.Arrive("cd");
  MachinePump();
  // 'c' was delivered because the earlier interrupts had been ended on both controllers; 'd' stays
  // behind it.
  EXPECT_EQ(handlerLog.bytes, "abc") << "the second controller still has IRQ 10 in service";
}

TEST_F(MachineTest, UnhookedInterruptIsMaskedLikeTheBiosDoes) {
  In(kCom1 + kUartRbr);
  Out(kCom1 + kUartMcr, 0x0B);
  Out(kCom1 + kUartIer, 0x01);
  // Opens IRQ 4 while vector 0x0C holds no handler.
  Out(kPic1Data, 0xA8);
  peer.Arrive("a");
  MachinePump();
  EXPECT_EQ(In(kPic1Data), 0xB8);
  // Nobody has read the byte, so this write, a pump point itself, meets the same interrupt and the
  // mask is closed again before the read below.
  Out(kPic1Data, 0xA8);
  EXPECT_EQ(In(kPic1Data), 0xB8) << "the line was still up, so the same happened again";
}

TEST_F(MachineTest, ReplacedBusSeesEveryAccessAndTheUartsNone) {
  struct Recorder : IoBus {
    std::string trace;
    std::uint8_t In(std::uint16_t port) override {
      trace += "in " + std::to_string(port) + ";";
      return 0x42;
    }
    void Out(std::uint16_t port, std::uint8_t value) override {
      trace += "out " + std::to_string(port) + "=" + std::to_string(value) + ";";
    }
  } recorder;
  SetIoBus(&recorder);
  EXPECT_EQ(In(kCom1 + kUartLsr), 0x42);
  Out(kCom1, 'x');
  // The recorder is a local object, so it has to come off the bus before the test ends.
  SetIoBus(nullptr);
  // 1021 is 0x3F8 + 5, 1016 is 0x3F8, and 120 is 'x'.
  EXPECT_EQ(recorder.trace, "in 1021;out 1016=120;");
  EXPECT_EQ(peer.sent, "");
}

TEST_F(MachineTest, RepeatedStatusReadBlocksUntilTheNextTick) {
  host::ScopedTestClock clock;
  // A loop that makes progress elsewhere (draining a full ring buffer with a
  // carrier test per byte) runs at full speed.
  for (int i = 0; i < kStatusSpinReads; ++i) In(kCom1 + kUartMsr);
  EXPECT_EQ(clock->waitedNanos(), 0);
  // A BIOS tick lasts about 54.9 ms, so 18 waits come to about 989 ms, between the two bounds
  // below.
  for (int i = 0; i < 18; ++i) In(kCom1 + kUartMsr);
  // 18 more unchanged reads cover about a second of ticks and wait for each.
  EXPECT_GT(clock->waitedNanos(), 900'000'000);
  EXPECT_LT(clock->waitedNanos(), 1'100'000'000);
  EXPECT_EQ(host::BiosTickCount(), 18);
}

TEST_F(MachineTest, ReceivedByteEndsTheWaitingAndRestartsTheAllowance) {
  OpenCom1();
  host::ScopedTestClock clock;
  // Four reads more than the allowance, so that some of them wait.
  for (int i = 0; i <= kStatusSpinReads + 3; ++i) In(kCom1 + kUartMsr);
  std::int64_t waited = clock->waitedNanos();
  EXPECT_GT(waited, 0);
  peer.Arrive("k");
  In(kCom1 + kUartMsr);
  EXPECT_EQ(handlerLog.bytes, "k");
  // Together with the read that delivered 'k' these make kStatusSpinReads, just what a new streak
  // may use without waiting.
  for (int i = 0; i < kStatusSpinReads - 1; ++i) In(kCom1 + kUartMsr);
  EXPECT_EQ(clock->waitedNanos(), waited) << "the handler's register reads started a new streak";
}

TEST_F(MachineTest, StatusReadsThatChangeOrAlternateDoNotBlock) {
  host::ScopedTestClock clock;
  // Neither status register is read twice in a row, and a write stands between the reads, so no
  // streak builds up.
  for (int i = 0; i < 50; ++i) {
    In(kCom1 + kUartMsr);
    Out(kCom1 + kUartMcr, 0x0B);  // the driver's per-byte MCR write
    In(kCom1 + kUartLsr);
    Out(kCom1, 'x');
  }
  EXPECT_EQ(clock->waitedNanos(), 0);
  EXPECT_EQ(peer.sent.size(), 50u);
}

TEST_F(MachineTest, StalledTransmitterWaitsPerTickAndWakesWhenTheLineMoves) {
  host::ScopedTestClock clock;
  peer.stalled = true;
  std::uint16_t start = host::BiosTickCount();
  int reads = 0;
  while (!(In(kCom1 + kUartLsr) & kLsrThre) && reads < kStatusSpinReads + 100) ++reads;
  EXPECT_EQ(reads, kStatusSpinReads + 100);
  // About a hundred reads went past the allowance and waited a tick each. The cast keeps the
  // difference right when the 16-bit count wraps: from 65500 to 64 gives 100.
  EXPECT_GE(static_cast<std::uint16_t>(host::BiosTickCount() - start), 99);
  peer.stalled = false;
  EXPECT_NE(In(kCom1 + kUartLsr) & kLsrThre, 0);
}

// The machine's port accesses take shortcuts for the registers the driver
// touches with every byte (modem control, the status registers, transmit
// holding). The same accesses, made through the ports and straight on a chip
// with its own twin peer, read the same values and leave the same on the
// peers: the divisor latch, unchanged and changed modem control, modem input
// changes, a stalled transmitter and loop mode.
TEST_F(MachineTest, PortAccessesReadAndWriteAsTheChipsRegistersDo) {
  FakeUartPeer twinPeer;
  Uart16550 twin;
  UartReset(twin);
  UartConnect(twin, &twinPeer);
  struct Step {
    char kind;  // 'I' read, 'O' write, 'C' modem inputs drop CTS, 'S' stall, 'U' unstall
    int offset;
    std::uint8_t value;
  };
  // The order matters, since each step acts on the state left by those before. 'c' follows a
  // status read with the transmitter stalled and is lost. 'z' is written in loop mode (0x1B) and
  // comes back as received data. The 0x01 goes to the divisor latch. That leaves "abd" on the
  // line.
  const Step steps[] = {
      {'O', kUartLcr, 0x83}, {'O', kUartDll, 0x0C}, {'O', kUartDlm, 0x00}, {'I', kUartRbr, 0},
      {'I', kUartIer, 0},    {'O', kUartLcr, 0x03}, {'O', kUartMcr, 0x0B}, {'O', kUartMcr, 0x0B},
      {'I', kUartMcr, 0},    {'I', kUartMsr, 0},    {'I', kUartLsr, 0},    {'O', kUartRbr, 'a'},
      {'O', kUartRbr, 'b'},  {'C', 0, 0},           {'I', kUartMsr, 0},    {'I', kUartMsr, 0},
      {'S', 0, 0},           {'I', kUartLsr, 0},    {'O', kUartRbr, 'c'},  {'I', kUartLsr, 0},
      {'U', 0, 0},           {'I', kUartLsr, 0},    {'O', kUartMcr, 0x1B}, {'I', kUartMcr, 0},
      {'I', kUartMsr, 0},    {'O', kUartRbr, 'z'},  {'I', kUartLsr, 0},    {'I', kUartRbr, 0},
      {'I', kUartLsr, 0},    {'O', kUartMcr, 0x0B}, {'I', kUartIir, 0},    {'O', kUartScr, 0x5A},
      {'I', kUartScr, 0},    {'O', kUartLcr, 0x80}, {'O', kUartRbr, 0x01}, {'I', kUartRbr, 0},
      {'O', kUartLcr, 0x03}, {'O', kUartRbr, 'd'},
  };
  DisableInterrupts();  // nothing delivered: only the registers speak
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    switch (step.kind) {
      case 'I':
        EXPECT_EQ(In(static_cast<std::uint16_t>(kCom1 + step.offset)), UartRead(twin, step.offset));
        break;
      case 'O':
        Out(static_cast<std::uint16_t>(kCom1 + step.offset), step.value);
        UartWrite(twin, step.offset, step.value);
        break;
      case 'C':
        // Both peers change in one statement, so chip and twin meet the same inputs at the same
        // step.
        peer.inputs = twinPeer.inputs = host::kMsrDsr | host::kMsrDcd;
        break;
      case 'S':
        peer.stalled = twinPeer.stalled = true;
        break;
      default:
        peer.stalled = twinPeer.stalled = false;
        break;
    }
  }
  EnableInterrupts();
  EXPECT_EQ(peer.sent, "abd");
  EXPECT_EQ(peer.sent, twinPeer.sent);
  EXPECT_EQ(peer.mcr, twinPeer.mcr);
  EXPECT_EQ(peer.divisor, twinPeer.divisor);
  EXPECT_EQ(peer.lcr, twinPeer.lcr);
  // Equal final settings are not enough: a shortcut must also not add or leave out a call that
  // tells the peer about them.
  EXPECT_EQ(peer.lineSettingsCalls, twinPeer.lineSettingsCalls);
}

}  // namespace
}  // namespace pc

/*
 * Checks the serial driver by its register traffic. A fake UART bus stands in for the I/O ports
 * and records the accesses, and many tests compare that trace, in order and with the interrupt
 * flag, to an exact list. The fixture installs the bus before the port is opened, and the Open
 * helper then clears the trace so that a test sees just what follows. Driver state such as the
 * receive ring and the XOFF flag is shared through door::Current().port, which the tests also set
 * directly. Tests of waiting run on a test clock, moved forward from a hook that the bus calls on
 * port reads.
 */
#include "comm/uart_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "door/door.h"
#include "host/clock.h"
#include "support/fake_uart_bus.h"
#include "support/fresh_machine.h"
#include "support/fresh_state.h"

namespace {

using Trace = std::vector<std::string>;

// "I 3F8 00" for a read, "O 3FC 0B" for a write, " cli" added when the
// interrupt flag was clear.
Trace Format(const std::vector<testing_support::IoAccess>& accesses) {
  Trace out;
  for (const auto& a : accesses) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c %03X %02X%s", a.dir, a.port, a.value,
                  a.interruptsOff ? " cli" : "");
    out.push_back(buf);
  }
  return out;
}

// Empty because only its address matters: the tests look for it in the interrupt vector or in
// savedVector.
void OtherHandler() {}

class UartDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::FreshMachine();
    door::Current().port = door::PortState{};
    door::Current().session = door::DoorSession{};
    Use(0x3F8, 4);
  }
  void TearDown() override {
    // Closing comes first, while the bus is still there to take the register writes PortClose
    // makes and before the port state it works from is wiped.
    comm::PortClose();
    door::Current().port = door::PortState{};
    door::Current().session = door::DoorSession{};
    bus.reset();
    testing_support::FreshMachine();
  }
  // A fresh bus for the UART at base with its line irq.
  void Use(std::uint16_t base, int irq) {
    // The assignment destroys the previous bus, so a port opened on that one has to be closed
    // before Use is called. Install runs last, when the old bus is gone and the start values are
    // set.
    bus = std::make_unique<testing_support::FakeUartBus>(base, irq);
    bus->SetRegister(0x21, 0xB8);  // a BIOS's usual mask: timer, keyboard, IRQ 2, 6 open
    // The second controller starts with all eight lines masked, so opening one clears exactly one
    // bit, such as FFh to FEh for IRQ 8.
    bus->SetRegister(0xA1, 0xFF);
    bus->SetRegister(base + 4, 0x00);
    bus->SetRegister(base + 3, 0x00);
    bus->Install();
  }
  // An irq of 0 selects the port's standard line, for example IRQ 4 for port 1. The trace of the
  // opening itself is thrown away; tests that want it call comm::PortOpen directly.
  void Open(std::int16_t port = 1, std::int16_t irq = 0) {
    door::Current().session.irqNumber = irq;
    comm::PortOpen(port);
    bus->ClearTrace();
  }
  // Loops on PortCharReady and not on the value read, because 255 is both a valid byte and the
  // answer of an empty buffer.
  std::string Drain() {
    std::string out;
    while (comm::PortCharReady()) out.push_back(static_cast<char>(comm::PortReadChar()));
    return out;
  }
  std::unique_ptr<testing_support::FakeUartBus> bus;
};

TEST_F(UartDriverTest, OpenProgramsTheUartAndControllerInOrder) {
  // Vector 0Ch is 8 + IRQ 4. A known handler is placed there first, so that the test can tell that
  // opening saved it.
  pc::SetVector(0x0C, OtherHandler);
  comm::PortOpen(1);
  // Modem control goes from 00h to 08h + 02h + 01h = 0Bh, and the controller mask from B8h to B8h
  // & ~10h = A8h. Both are read, changed and written back with interrupts off, so a handler cannot
  // alter the register between the read and the write.
  EXPECT_EQ(Format(bus->trace), (Trace{
                                    "I 3F8 00",      // stale byte discarded
                                    "I 3FA 01",      // stale interrupt discarded
                                    "I 3FC 00 cli",  // MCR
                                    "O 3FC 0B cli",  // OUT2, RTS, DTR
                                    "O 3F9 01 cli",  // received data only
                                    "I 021 B8 cli",
                                    "O 021 A8 cli",  // IRQ 4 unmasked
                                    "O 3FA C1",      // FIFO at 14 bytes
                                }));
  EXPECT_TRUE(door::Current().port.portIsOpen);
  EXPECT_EQ(pc::GetVector(0x0C), &comm::PortInterruptHandler);
  EXPECT_EQ(door::Current().port.savedVector, &OtherHandler);
}

TEST_F(UartDriverTest, OpenKeepsOtherModemControlBits) {
  bus->SetRegister(0x3FC, 0x10);  // loopback left on by someone
  comm::PortOpen(1);
  // The three driver bits are ORed in: 10h | 0Bh = 1Bh.
  EXPECT_EQ(bus->Register(0x3FC), 0x1B);
}

TEST_F(UartDriverTest, PortTableWithStandardIrq) {
  struct Case {
    std::int16_t port;
    std::uint16_t base;
    std::uint8_t vector, mask;
  };
  const Case cases[] = {
      {1, 0x3F8, 0x0C, 0x10},
      {2, 0x2F8, 0x0B, 0x08},
      {3, 0x3E8, 0x0C, 0x10},
      {4, 0x2E8, 0x0B, 0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // The port from the previous pass is closed on its own bus, before Use replaces that bus.
    comm::PortClose();
    door::Current().port = door::PortState{};
    // The first controller's lines start at vector 8, so 0Ch gives IRQ 4 and 0Bh gives IRQ 3. The
    // mask is 1 shifted left by the IRQ: 10h and 08h.
    Use(c.base, c.vector - 8);
    comm::PortOpen(c.port);
    EXPECT_EQ(door::Current().port.portBase, c.base);
    EXPECT_EQ(door::Current().port.irqVector, c.vector);
    EXPECT_EQ(door::Current().port.irqMask, c.mask);
    EXPECT_EQ(door::Current().port.picBase, 0x20);
    EXPECT_FALSE(door::Current().port.secondPic);
    EXPECT_EQ(bus->Register(0x21), 0xB8 & ~c.mask);
    EXPECT_EQ(bus->Register(c.base + 1), 0x01);
  }
}

TEST_F(UartDriverTest, NonStandardIrqWhateverThePort) {
  struct Case {
    std::int16_t irq;
    std::uint8_t vector, mask;
    std::uint16_t pic;
  };
  const Case cases[] = {
      {2, 0x0A, 0x04, 0x20}, {5, 0x0D, 0x20, 0x20},  {7, 0x0F, 0x80, 0x20},
      {8, 0x70, 0x01, 0xA0}, {10, 0x72, 0x04, 0xA0}, {15, 0x77, 0x80, 0xA0},
  };
  // Ports 1 and 4 have different standard lines, 4 and 3, so equal results for both show that the
  // session's IRQ overrides the port's own.
  for (std::int16_t port : {1, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("port " + std::to_string(port) + " irq " + std::to_string(c.irq));
      comm::PortClose();
      door::Current().port = door::PortState{};
      Use(port == 1 ? 0x3F8 : 0x2E8, c.irq);
      Open(port, c.irq);
      EXPECT_EQ(door::Current().port.irqVector, c.vector);
      EXPECT_EQ(door::Current().port.irqMask, c.mask);
      EXPECT_EQ(door::Current().port.picBase, c.pic);
      EXPECT_EQ(door::Current().port.secondPic, c.pic == 0xA0);
      // The mask register lies one above the controller's base, 21h or A1h. For IRQ 10 the mask
      // goes from FFh to FBh; IRQ 2 is already open in B8h, so there the value stays the same.
      std::uint16_t maskPort = c.pic + 1;
      std::uint8_t before = maskPort == 0x21 ? 0xB8 : 0xFF;
      EXPECT_EQ(bus->Register(maskPort), before & ~c.mask);
      EXPECT_EQ(pc::GetVector(c.vector), &comm::PortInterruptHandler);
    }
  }
}

TEST_F(UartDriverTest, OpenRefusesBadPortsAndASecondOpen) {
  for (std::int16_t port : {0, 5, -1}) {
    SCOPED_TRACE(port);
    comm::PortOpen(port);
    // After a refused open the port counts as closed, and setting parameters must not reach a
    // register either.
    comm::PortSetParams(2400, 8, 0, 1);
    EXPECT_FALSE(door::Current().port.portIsOpen);
    EXPECT_TRUE(bus->trace.empty());
  }
  Open(1);
  // With rxHead at 0 this makes three bytes appear to wait. An open that set up the ring again
  // before noticing the port is in use would put the tail back to 0.
  door::Current().port.rxTail = 3;  // bytes waiting must survive
  for (std::int16_t port : {1, 2}) {
    SCOPED_TRACE(port);
    comm::PortOpen(port);
    EXPECT_TRUE(bus->trace.empty());
    EXPECT_EQ(door::Current().port.portBase, 0x3F8);
    EXPECT_EQ(door::Current().port.rxTail, 3);
  }
}

TEST_F(UartDriverTest, SetParamsWritesDivisorThenLineControl) {
  struct Case {
    std::int32_t rate;
    std::int16_t data, parity, stop;
    Trace trace;
  };
  // The divisor is 115200 / 2400 = 48 = 30h. Setting bit 80h of line control turns 3F8 and 3F9
  // into the divisor's low and high byte, so it must be set before they are written and cleared
  // again afterwards, or later data would go to the divisor.
  const Trace k2400 = {"I 3FB 00 cli", "O 3FB 80 cli", "O 3F8 30 cli",
                       "O 3F9 00 cli", "O 3FB 00 cli", "O 3FB 03 cli"};
  // Rate and line format are judged apart. Rate 0 leaves the divisor alone, and 9600 with 9 data
  // bits still sets divisor 12 but writes no format. A format is a sum of bits: 8 data bits 03h,
  // odd parity 08h and two stop bits 04h make 0Fh. One bad value among data, parity and stop drops
  // the whole format.
  const Case cases[] = {
      {2400, 8, 0, 1, k2400},
      {0, 7, 1, 1, {"O 3FB 1A cli"}},  // divisor kept, 7 data bits, even parity
      {9600,
       9,
       0,
       1,
       {"I 3FB 00 cli", "O 3FB 80 cli", "O 3F8 0C cli", "O 3F9 00 cli", "O 3FB 00 cli"}},
      {300,
       8,
       2,
       2,  // 384 = 0180h, odd parity, two stop bits
       {"I 3FB 00 cli", "O 3FB 80 cli", "O 3F8 80 cli", "O 3F9 01 cli", "O 3FB 00 cli",
        "O 3FB 0F cli"}},
      {0, 5, 0, 1, {"O 3FB 00 cli"}},
      {0, 8, 3, 1, {}},
      {0, 4, 0, 1, {}},
      {0, 8, 0, 0, {}},
      {0, 8, 0, 3, {}},
      {0, 8, -1, 1, {}},
  };
  Open(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.data) + std::to_string(c.parity) +
                 std::to_string(c.stop));
    // The previous case left its own format here, and the driver reads this register before
    // setting a rate, so it is zeroed to make the expected "I 3FB 00" hold.
    bus->SetRegister(0x3FB, 0x00);
    bus->ClearTrace();
    comm::PortSetParams(c.rate, c.data, c.parity, c.stop);
    EXPECT_EQ(Format(bus->trace), c.trace);
  }
}

TEST_F(UartDriverTest, DivisorDropsTheRemainder) {
  struct Case {
    std::int32_t rate;
    std::uint16_t divisor;
  };
  // Integer division of 115200 by the rate: 16800 gives 6.86 and so 6, 33600 gives 3.43 and so 3,
  // and 230400 gives 0, which is written as it is.
  const Case cases[] = {{300, 384}, {1200, 96},  {2400, 48}, {9600, 12},  {14400, 8},
                        {19200, 6}, {38400, 3},  {57600, 2}, {115200, 1}, {16800, 6},
                        {33600, 3}, {230400, 0}, {1, 0xC200}};  // 115200 = 1C200h: low 16 bits
  Open(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    comm::PortSetRate(c.rate);
    EXPECT_EQ(bus->Divisor(), c.divisor);
  }
}

TEST_F(UartDriverTest, SetRateRestoresTheLineControlItRead) {
  Open(1);
  bus->SetRegister(0x3FB, 0x1B);
  comm::PortSetRate(19200);
  // The value read is kept, written with the divisor bit added, 1Bh | 80h = 9Bh, and then put back
  // unchanged, so a rate change does not disturb the line format.
  EXPECT_EQ(Format(bus->trace), (Trace{"I 3FB 1B cli", "O 3FB 9B cli", "O 3F8 06 cli",
                                       "O 3F9 00 cli", "O 3FB 1B cli"}));
}

TEST_F(UartDriverTest, FifoTriggerLevels) {
  struct Case {
    std::int16_t level;
    std::uint8_t fcr;
  };
  // The top two bits hold the trigger level, 00h, 40h, 80h or C0h for 1, 4, 8 or 14 bytes, and bit
  // 0 turns the FIFO on, so 14 gives C1h. Another level writes 0, which turns the FIFO off.
  const Case cases[] = {{1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1},
                        {0, 0x00}, {2, 0x00}, {16, 0x00}};
  Open(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    comm::PortSetFifo(c.level);
    EXPECT_EQ(bus->Fcr(), c.fcr);
  }
}

TEST_F(UartDriverTest, HandlerDrainsTheUartAndEndsTheInterrupt) {
  struct Case {
    std::int16_t irq;
    Trace trace;
  };
  // The handler reads one byte on the strength of the interrupt cause, then goes on as long as
  // line status has bit 0 set: 61h after 'A' means more, 60h after 'B' means done. The end of
  // interrupt, 20h, comes last, when the UART is empty.
  const Case cases[] = {
      {0,
       {"I 3FA C4 cli", "I 3F8 41 cli", "I 3FD 61 cli", "I 3F8 42 cli", "I 3FD 60 cli",
        "O 020 20 cli"}},
      // Second controller: its end of interrupt first.
      {10,
       {"I 3FA C4 cli", "I 3F8 41 cli", "I 3FD 61 cli", "I 3F8 42 cli", "I 3FD 60 cli",
        "O 0A0 20 cli", "O 020 20 cli"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irq);
    comm::PortClose();
    door::Current().port = door::PortState{};
    // The bus needs the real line number, while the session uses 0 for the standard one, here IRQ
    // 4.
    Use(0x3F8, c.irq == 0 ? 4 : c.irq);
    Open(1, c.irq);
    bus->Receive("AB");
    EXPECT_EQ(Format(bus->trace), c.trace);
    EXPECT_EQ(Drain(), "AB");
  }
}

TEST_F(UartDriverTest, HandlerTakesOnlyReceivedDataAndTimeOuts) {
  struct Case {
    std::uint8_t iir;
    bool reads;
  };
  // The low bits give the cause: 4 is received data and 0Ch the time-out, with or without the FIFO
  // bits C0h. The other values leave the data register alone, but the end of interrupt is still
  // sent, since without it the controller would hold back further interrupts on that line.
  const Case cases[] = {{0xC4, true},  {0x04, true},  {0xCC, true},  // character time-out
                        {0xC1, false}, {0xC2, false}, {0xC6, false}, {0x00, false}};
  Open(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iir);
    bus->iirOverride = c.iir;
    bus->ClearTrace();
    // Called directly and not through the bus, so the interrupt flag stays on and the expected
    // lines carry no " cli".
    comm::PortInterruptHandler();
    char iir[16];
    std::snprintf(iir, sizeof iir, "I 3FA %02X", c.iir);
    Trace expected = {iir};
    if (c.reads) expected.push_back("I 3F8 00");
    if (c.reads) expected.push_back("I 3FD 60");
    expected.push_back("O 020 20");
    EXPECT_EQ(Format(bus->trace), expected);
    // A case that reads leaves a zero byte in the ring, which must not pile up for the next case.
    Drain();
  }
}

TEST_F(UartDriverTest, XonAndXoffAreNotStored) {
  struct Case {
    std::string received;
    std::string stored;
    bool xoff;
  };
  // Some literals are split because a hex escape takes in all hex digits that follow: "\x13b"
  // would be a single character. The last pair gives its length, as a zero byte would otherwise
  // end the string.
  const Case cases[] = {
      {"\x13", "", true},
      {"\x13\x11", "", false},
      {"\x13x", "x", false},  // any other byte resumes and is kept
      {"a\x13", "a", true},
      {"\x11", "", false},
      {"a\x13"
       "b\x11"
       "c",
       "abc", false},
      {std::string("\x00\xFF", 2), std::string("\x00\xFF", 2), false},
  };
  Open(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    // A case that ends in XOFF leaves this set, and the next one would then start paused.
    door::Current().port.xoffReceived = false;
    bus->Receive(c.received);
    EXPECT_EQ(Drain(), c.stored);
    EXPECT_EQ(door::Current().port.xoffReceived, c.xoff);
  }
}

TEST_F(UartDriverTest, WithoutXonXoffTheyAreData) {
  Open(1);
  door::Current().port.xonXoffFlowControl = false;
  bus->Receive("\x13\x11");
  EXPECT_EQ(Drain(), "\x13\x11");
  EXPECT_FALSE(door::Current().port.xoffReceived);
}

TEST_F(UartDriverTest, EmptyBufferReadsAs255AndChangesNothing) {
  Open(1);
  EXPECT_FALSE(comm::PortCharReady());
  EXPECT_EQ(comm::PortReadChar(), 255);
  // The indexes must stay equal. Were the head to move past the tail, to 1 with the tail at 0, the
  // ring would look as if (0 - 1) mod 1024 = 1023 bytes were waiting.
  EXPECT_EQ(door::Current().port.rxHead, 0);
  EXPECT_EQ(door::Current().port.rxTail, 0);
  bus->Receive("\xFF");
  EXPECT_TRUE(comm::PortCharReady());
  EXPECT_EQ(comm::PortReadChar(), 255);
  EXPECT_FALSE(comm::PortCharReady());
}

// Equal head and tail mean empty, so one of the 1024 slots stays unused and 1023 bytes are the
// most that can wait.
TEST_F(UartDriverTest, FullRingDropsTheArrivingByteAndKeepsWhatWaits) {
  Open(1);
  // Every byte value but XON and XOFF, which are never stored.
  std::string bytes;
  for (int i = 0; bytes.size() < 1023; ++i) {
    if (i % 256 != 0x11 && i % 256 != 0x13) bytes.push_back(static_cast<char>(i));
  }
  bus->Receive(bytes);
  EXPECT_EQ(Drain(), bytes);

  // A 1023-byte paste and then a key: the key is lost, the paste is kept.
  bus->Receive(bytes);
  // The first round left both indexes at 1023, so the second fill wraps and ends with the tail at
  // (1023 + 1023) mod 1024 = 1022, just behind the head.
  EXPECT_EQ(door::Current().port.rxTail, (door::Current().port.rxHead + 1023) % 1024);
  bus->Receive("!?");
  EXPECT_EQ(bus->WaitingBytes(), 0u) << "the UART was emptied all the same";
  EXPECT_EQ(Drain(), bytes);
  // Once there is room again, bytes are stored as before.
  bus->Receive("z");
  EXPECT_EQ(Drain(), "z");
}

TEST_F(UartDriverTest, RingKeepsOrderAcrossTheWrap) {
  Open(1);
  // Moves both indexes to 1000, so that the next 100 bytes end at (1000 + 100) mod 1024 = 76, with
  // the tail below the head.
  bus->Receive(std::string(1000, '.'));
  Drain();
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
  bus->Receive(bytes);
  EXPECT_LT(door::Current().port.rxTail, door::Current().port.rxHead);
  EXPECT_EQ(Drain(), bytes);
}

TEST_F(UartDriverTest, CarrierIsReadAfreshEachCall) {
  Open(1);
  // 90h is carrier (80h) with CTS (10h). Taking away 80h alone must change the answer, so CTS
  // cannot pass for carrier.
  bus->msr = 0x90;
  EXPECT_TRUE(comm::PortCarrier());
  bus->msr = 0x10;
  EXPECT_FALSE(comm::PortCarrier());
  EXPECT_EQ(Format(bus->trace), (Trace{"I 3FE 90", "I 3FE 10"}));
}

// SetUp installs the bus but opens nothing, so these calls must give their idle answers, false or
// 255, without a register access, even though the session has a baud rate.
TEST_F(UartDriverTest, ClosedPortTouchesNoIoAddress) {
  door::Current().session.comPort = 0;
  door::Current().session.baudRate = 2400;
  EXPECT_FALSE(comm::PortCarrier());
  comm::PortWriteChar('x');
  comm::PortClose();
  EXPECT_FALSE(comm::PortCharReady());
  EXPECT_EQ(comm::PortReadChar(), 255);
  EXPECT_TRUE(bus->trace.empty());
}

TEST_F(UartDriverTest, WriteRaisesModemLinesThenSends) {
  Open(1);
  // 09h lacks the RTS bit 02h, and the write restores it: 09h | 0Bh = 0Bh. It then checks modem
  // status B0h for CTS (10h) and line status 60h for an empty transmitter (20h) before sending
  // 'Q', 51h.
  bus->SetRegister(0x3FC, 0x09);  // RTS dropped by someone
  comm::PortWriteChar('Q');
  EXPECT_EQ(Format(bus->trace),
            (Trace{"I 3FC 09", "O 3FC 0B", "I 3FE B0", "I 3FD 60", "O 3F8 51 cli"}));
  EXPECT_EQ(bus->transmitted, "Q");
}

TEST_F(UartDriverTest, WriteOfARunSendsEachByteAsWriteCharDoes) {
  Open(1);
  const std::uint8_t run[] = {'H', 'i', 0xFF};
  comm::PortWrite(run);
  // The modem lines are read and written again for each byte even when they are already up, so
  // three bytes make fifteen accesses. FFh is sent like other data.
  Trace perByte = {"I 3FC 0B", "O 3FC 0B", "I 3FE B0", "I 3FD 60"};
  Trace expected;
  for (const char* thr : {"O 3F8 48 cli", "O 3F8 69 cli", "O 3F8 FF cli"}) {
    expected.insert(expected.end(), perByte.begin(), perByte.end());
    expected.push_back(thr);
  }
  EXPECT_EQ(Format(bus->trace), expected);
  EXPECT_EQ(bus->transmitted, "Hi\xFF");
}

// The tick budget, run on the test clock: each status poll lets one tick pass.
class UartBudgetTest : public UartDriverTest {
 protected:
  void SetUp() override {
    UartDriverTest::SetUp();
    Open(1);
    testing_support::LogOnNow();
  }
  // Moves exactly to the next tick boundary, so the tick count changes by one wherever the clock
  // stood within the tick.
  void NextTick() { clock->Advance(host::NextTickNanos() - host::NowNanos()); }
  // As a member it is built before SetUp and destroyed after TearDown, so opening, waiting and
  // closing all run on test time.
  host::ScopedTestClock clock;
};

TEST_F(UartBudgetTest, CtsAndThreWaitsShareOneBudget) {
  struct Case {
    int ctsTicks;   // ticks that pass before CTS comes up
    int threTicks;  // then ticks before THRE comes up
    bool sent;
  };
  // A byte is sent if both waits together take fewer than 2160 ticks, about 119 seconds at 18.2
  // ticks a second: 1000 + 1159 = 2159 passes and 1000 + 1160 = 2160 does not. Two separate
  // budgets would let the latter through.
  const Case cases[] = {
      {0, 0, true},     {2159, 0, true},    {2160, 0, false},    {0, 2159, true},
      {0, 2160, false}, {1000, 1159, true}, {1000, 1160, false}, {5000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ctsTicks) + "+" + std::to_string(c.threTicks));
    bus->transmitted.clear();
    door::Current().port.lineStalled = false;  // each case a caller who reads again
    testing_support::LogOnNow();               // and within the door's limits
    int cts = c.ctsTicks, thre = c.threTicks;
    bus->msr = cts > 0 ? 0x80 : 0x90;
    bus->lsr = 0x00;
    // Plays the modem. A modem status poll uses up one tick until ctsTicks are spent and then
    // raises CTS; line status polls do the same with threTicks and the transmitter bit.
    bus->onIn = [&](std::uint16_t port) {
      if (port == 0x3FE) {
        if (cts == 0) {
          bus->msr = 0x90;
        } else {
          NextTick();
          --cts;
        }
      }
      if (port == 0x3FD) {
        if (thre == 0) {
          bus->lsr = 0x60;
        } else {
          NextTick();
          --thre;
        }
      }
    };
    std::uint16_t start = host::BiosTickCount();
    comm::PortWriteChar('x');
    // The hook holds references to cts and thre, which end with this pass, so it is taken off
    // before the port is used again.
    bus->onIn = nullptr;
    EXPECT_EQ(bus->transmitted, c.sent ? "x" : "");
    if (!c.sent) {
      // The cast brings the difference back to 16 bits, which keeps it right if the counter wraps:
      // from FFF0h to 0010h is 20h ticks.
      EXPECT_EQ(static_cast<std::uint16_t>(host::BiosTickCount() - start), 2160);
    }
  }
}

TEST_F(UartBudgetTest, OnlyTickChangesCount) {
  // Many polls within one tick cost nothing; then one big clock jump, longer
  // than the budget but short of the inactivity limit, is one change.
  int polls = 0;
  bus->msr = 0x80;
  bus->onIn = [&](std::uint16_t port) {
    if (port != 0x3FE) return;
    ++polls;
    // 150 seconds are about 2731 ticks, more than the 2160 allowed. The byte still goes out,
    // because the driver counts how often it sees the tick change and not how far it moved.
    if (polls == 5000) clock->AdvanceSeconds(150);
    if (polls == 10000) bus->msr = 0x90;
  };
  comm::PortWriteChar('y');
  EXPECT_EQ(bus->transmitted, "y");
}

TEST_F(UartBudgetTest, XoffWaitHasNoTimeLimitAndEndsOnAnyOtherByte) {
  struct Case {
    std::string resume;
    std::string stored;
  };
  // XON is swallowed, while another byte resumes and is also kept for the reader. A repeated XOFF
  // does not resume, so in the last case it is the 'z' that ends the pause.
  const Case cases[] = {{"\x11", ""}, {"k", "k"}, {"\x13\x13z", "z"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resume);
    testing_support::LogOnNow();  // each pause within the door's limits
    bus->transmitted.clear();
    bus->Receive("\x13");
    ASSERT_TRUE(door::Current().port.xoffReceived);
    int polls = 0;
    bus->onIn = [&](std::uint16_t port) {
      if (port != 0x3FE) return;
      NextTick();  // far past the budget while paused
      // The byte arrives from inside the driver's own poll, as an interrupt would, and 3000 ticks
      // have passed by then against a budget of 2160.
      if (++polls == 3000) bus->Receive(c.resume);
    };
    comm::PortWriteChar('w');
    bus->onIn = nullptr;
    EXPECT_EQ(bus->transmitted, "w");
    EXPECT_GE(polls, 3000);
    EXPECT_EQ(Drain(), c.stored);
  }
}

TEST_F(UartBudgetTest, XoffWaitEndsWhenCarrierDrops) {
  bus->Receive("\x13");
  int polls = 0;
  bus->onIn = [&](std::uint16_t port) {
    // CTS stays up so that, once the pause is given up, nothing else holds the byte back. The XOFF
    // flag is left set, since no byte came in to clear it.
    if (port == 0x3FE && ++polls == 50) bus->msr = 0x10;  // CTS up, DCD gone
  };
  comm::PortWriteChar('h');
  EXPECT_EQ(bus->transmitted, "h");
  EXPECT_TRUE(door::Current().port.xoffReceived);
}

TEST_F(UartDriverTest, CloseUndoesOpenButLeavesDtr) {
  pc::SetVector(0x0C, OtherHandler);
  Open(1);
  comm::PortClose();
  // Each step takes back one bit of the opening: the mask goes from A8h to A8h | 10h = B8h, and
  // modem control from 0Bh to 03h without OUT2 and to 01h without RTS. DTR stays up, as many
  // modems hang up when it drops.
  EXPECT_EQ(Format(bus->trace), (Trace{
                                    "O 3FA 00",  // FIFO off
                                    "I 021 A8 cli",
                                    "O 021 B8 cli",  // IRQ 4 masked again
                                    "O 3F9 00 cli",  // no interrupts
                                    "I 3FC 0B cli",
                                    "O 3FC 03 cli",  // OUT2 off
                                    "I 3FC 03",
                                    "O 3FC 01",  // RTS off, DTR on
                                }));
  EXPECT_FALSE(door::Current().port.portIsOpen);
  EXPECT_EQ(pc::GetVector(0x0C), &OtherHandler);
  bus->ClearTrace();
  comm::PortClose();
  EXPECT_TRUE(bus->trace.empty());
}

TEST_F(UartDriverTest, NothingIsReceivedAfterClose) {
  Open(1);
  comm::PortClose();
  // The UART's interrupts are off and its line is masked by now, so the bytes must not get into
  // the ring.
  bus->Receive("late");
  EXPECT_FALSE(comm::PortCharReady());
}

}  // namespace

/*
 * Tests the UART model by itself, without ports, controllers or handlers. Registers are read and
 * written by offset, and a fake peer plays the other end of the line, holding incoming bytes and
 * recording what was sent. Arriving bytes stay with the peer until UartPumpReceive moves them into
 * the chip, so the tests choose when reception happens. The results are read back from the
 * registers, from the chip's own fields and from the peer.
 */
#include "pc/uart16550.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/uart_fake_peer.h"

namespace pc {
namespace {

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peer is set before the reset, which leaves the pointer in place. SetUp renews the chip
    // but not the peer, which matters to tests that loop over cases.
    uart.peer = &peer;
    UartReset(uart);
  }
  std::uint8_t Read(int offset) { return UartRead(uart, offset); }
  void Write(int offset, std::uint8_t value) { UartWrite(uart, offset, value); }
  // Drains the receiver the way an interrupt handler does: while DR is set.
  std::string Drain() {
    // The status is read before each byte, so an empty receiver gives an empty string.
    std::string got;
    while (Read(kUartLsr) & kLsrDr) got.push_back(static_cast<char>(Read(kUartRbr)));
    return got;
  }

  FakeUartPeer peer;
  Uart16550 uart;
};

TEST_F(UartTest, DivisorLatchSharesOffsetsZeroAndOneWithDataAndIer) {
  Write(kUartIer, 0x01);
  // Bit 7 of LCR opens the latch, and the low bits keep the line format. The divisor is high byte
  // times 256 plus low byte: 0 * 256 + 0x30 = 48.
  Write(kUartLcr, 0x83);
  Write(kUartDll, 0x30);
  Write(kUartDlm, 0x00);
  EXPECT_EQ(Read(kUartDll), 0x30);
  EXPECT_EQ(Read(kUartDlm), 0x00);
  EXPECT_EQ(peer.sent, "") << "a divisor write is not a transmitted byte";
  Write(kUartLcr, 0x03);
  EXPECT_EQ(Read(kUartIer), 0x01) << "IER kept behind the latch";
  EXPECT_EQ(peer.divisor, 48);
  EXPECT_EQ(peer.lcr, 0x03);
  Write(kUartRbr, 'A');
  EXPECT_EQ(peer.sent, "A");
}

TEST_F(UartTest, InterruptIdentificationFollowsFifoTriggerAndTimeout) {
  struct Case {
    const char* name;
    std::uint8_t fcr;
    std::uint8_t ier;
    int bytes;
    std::uint8_t iir;
  };
  // Bit 0 of the result is set when no interrupt is pending, and 0xC0 shows that the FIFO is on.
  // The top two bits of fcr pick the trigger level: 1, 4, 8 or 14. At the level the cause is
  // received data (0xC4); with fewer bytes waiting it is the time-out (0xCC), as with seven bytes
  // against a trigger of 8.
  const Case cases[] = {
      {"no FIFO, nothing waiting", 0x00, 0x01, 0, 0x01},
      {"no FIFO, one byte", 0x00, 0x01, 1, 0x04},
      {"no FIFO, receive interrupt off", 0x00, 0x00, 1, 0x01},
      {"FIFO 14, nothing waiting", 0xC1, 0x01, 0, 0xC1},
      {"FIFO 14, three bytes then quiet: time-out", 0xC1, 0x01, 3, 0xCC},
      {"FIFO 14, fourteen bytes", 0xC1, 0x01, 14, 0xC4},
      {"FIFO 14, twenty bytes: full FIFO", 0xC1, 0x01, 20, 0xC4},
      {"FIFO 8, seven bytes", 0x81, 0x01, 7, 0xCC},
      {"FIFO 8, eight bytes", 0x81, 0x01, 8, 0xC4},
      {"FIFO 4, four bytes", 0x41, 0x01, 4, 0xC4},
      {"FIFO 1, one byte", 0x01, 0x01, 1, 0xC4},
      {"FIFO 14, receive interrupt off", 0xC1, 0x00, 3, 0xC1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The peer outlives SetUp and may still hold bytes the last case had no room for: of twenty, a
    // FIFO of 16 leaves four.
    peer.incoming.clear();
    Write(kUartFcr, c.fcr);
    Write(kUartIer, c.ier);
    peer.Arrive(std::string(static_cast<std::size_t>(c.bytes), 'x'));
    UartPumpReceive(uart);
    EXPECT_EQ(Read(kUartIir), c.iir);
    EXPECT_EQ(uart.irqAsserted, (c.iir & 1) == 0);
  }
}

TEST_F(UartTest, FullFifoHoldsBytesBackInsteadOfOverrunning) {
  Write(kUartFcr, 0xC1);
  std::string sent;
  for (int i = 0; i < 40; ++i) sent.push_back(static_cast<char>('0' + i));
  peer.Arrive(sent);
  UartPumpReceive(uart);
  EXPECT_EQ(uart.rxCount, kUartFifoSize);
  EXPECT_EQ(peer.incoming.size(), 40u - kUartFifoSize);
  std::string got;
  // The 40 bytes come in passes of 16, 16 and 8, since draining makes room and the pump fills it.
  while (got.size() < sent.size()) {
    std::string part = Drain();
    // Stops the loop if no more bytes come; otherwise it would run for ever.
    ASSERT_FALSE(part.empty());
    got += part;
    UartPumpReceive(uart);
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(Read(kUartLsr) & kLsrOe, 0) << "no overrun";
}

TEST_F(UartTest, WithoutFifoOneByteWaitsInTheHoldingRegister) {
  peer.Arrive("ab");
  UartPumpReceive(uart);
  EXPECT_EQ(uart.rxCount, 1);
  EXPECT_EQ(Read(kUartRbr), 'a');
  // Reading 'a' does not fetch 'b' from the peer; the next pump does.
  EXPECT_EQ(Read(kUartLsr) & kLsrDr, 0);
  UartPumpReceive(uart);
  EXPECT_EQ(Read(kUartRbr), 'b');
  EXPECT_EQ(Read(kUartIir) & 0xC0, 0) << "no FIFO bits in 16450 mode";
}

TEST_F(UartTest, TimeoutClearsOnReadAndReturnsWhileBytesStillWait) {
  Write(kUartFcr, 0xC1);
  Write(kUartIer, 0x01);
  peer.Arrive("abc");
  UartPumpReceive(uart);
  ASSERT_EQ(Read(kUartIir), 0xCC);
  EXPECT_EQ(Read(kUartRbr), 'a');
  EXPECT_EQ(Read(kUartIir), 0xC1) << "reading the data restarts the time-out";
  // The pump stands for the quiet time on the line: it finds bytes below the trigger and raises
  // the time-out again.
  UartPumpReceive(uart);
  EXPECT_EQ(Read(kUartIir), 0xCC) << "two bytes still wait below the trigger";
  EXPECT_EQ(Drain(), "bc");
  UartPumpReceive(uart);
  EXPECT_EQ(Read(kUartIir), 0xC1);
  EXPECT_FALSE(uart.irqAsserted);
}

TEST_F(UartTest, FifoControlEmptiesTheFifoWhenSwitchedOrCleared) {
  struct Case {
    const char* name;
    std::uint8_t first;
    std::uint8_t second;
    int left;
  };
  // In the last row the FIFO is off at first, so just 'a' is in the chip and the other two bytes
  // are still with the peer; switching it on drops that one byte.
  const Case cases[] = {
      {"trigger change keeps the bytes", 0xC1, 0x81, 3},
      {"clear-receive bit empties", 0xC1, 0xC3, 0},
      {"FIFO off empties", 0xC1, 0x00, 0},
      {"FIFO on from off empties", 0x00, 0xC1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Write(kUartFcr, c.first);
    peer.Arrive("abc");
    UartPumpReceive(uart);
    Write(kUartFcr, c.second);
    // Checked without another pump, which could refill the receiver from the peer.
    EXPECT_EQ(uart.rxCount, c.left);
    peer.incoming.clear();
  }
}

TEST_F(UartTest, LineStatusFollowsDataAndTransmitter) {
  EXPECT_EQ(Read(kUartLsr), kLsrThre | kLsrTemt);
  peer.stalled = true;
  // This read also matters for the write below: it has shown THRE low, so the chip has promised no
  // room for 'x'.
  EXPECT_EQ(Read(kUartLsr) & kLsrThre, 0);
  Write(kUartRbr, 'x');
  EXPECT_EQ(peer.sent, "") << "a byte written while THRE is low is lost, as on the chip";
  peer.stalled = false;
  peer.Arrive("z");
  UartPumpReceive(uart);
  EXPECT_EQ(Read(kUartLsr), kLsrDr | kLsrThre | kLsrTemt);
}

TEST_F(UartTest, ThreSeenHighTakesTheNextByteAndOnlyThatOne) {
  ASSERT_NE(Read(kUartLsr) & kLsrThre, 0);
  // The peer fills after the status read: the empty holding register still
  // takes the byte written on the strength of it, as the chip's does.
  peer.stalled = true;
  Write(kUartRbr, 'a');
  // THRE has not read high since: a further byte asks the peer, and is lost.
  Write(kUartRbr, 'b');
  EXPECT_EQ(peer.sent, "a");
  EXPECT_EQ(Read(kUartLsr) & kLsrThre, 0);
  peer.stalled = false;
  Write(kUartRbr, 'c');
  EXPECT_EQ(peer.sent, "ac") << "a blind write to a peer with room goes out";
}

TEST_F(UartTest, ModemStatusReportsLevelsAndDeltasUntilRead) {
  peer.inputs = host::kMsrCts | host::kMsrDsr | host::kMsrDcd;
  UartPumpReceive(uart);
  // Clears the deltas that came from setting the first inputs, so that the next read shows the
  // carrier change alone.
  Read(kUartMsr);
  peer.inputs = host::kMsrCts | host::kMsrDsr;  // carrier lost
  UartPumpReceive(uart);
  EXPECT_EQ(Read(kUartMsr), host::kMsrCts | host::kMsrDsr | host::kMsrDdcd);
  EXPECT_EQ(Read(kUartMsr), host::kMsrCts | host::kMsrDsr) << "deltas clear on read";
  peer.inputs = host::kMsrDsr | host::kMsrDcd;
  // No pump came before: reading the register picks up the new levels itself. CTS fell and DCD
  // rose, and a change in either direction sets its delta.
  EXPECT_EQ(Read(kUartMsr), host::kMsrDsr | host::kMsrDcd | host::kMsrDcts | host::kMsrDdcd);
}

TEST_F(UartTest, ModemControlReachesThePeerAndLoopModeFeedsItBack) {
  Write(kUartMcr, 0x0B);
  EXPECT_EQ(peer.mcr, 0x0B);
  EXPECT_EQ(Read(kUartMcr), 0x0B);
  Write(kUartMcr, host::kMcrLoop | host::kMcrRts | host::kMcrOut2);
  // In loop mode the outputs feed the inputs, RTS to CTS and OUT2 to DCD. The mask leaves out the
  // delta bits in the low half.
  EXPECT_EQ(Read(kUartMsr) & 0xF0, host::kMsrCts | host::kMsrDcd);
  Write(kUartIer, kIerRda);
  Write(kUartRbr, 'L');
  EXPECT_EQ(peer.sent, "") << "loop mode keeps bytes off the line";
  EXPECT_TRUE(uart.irqAsserted) << "the looped byte is received data";
  EXPECT_EQ(Read(kUartRbr), 'L');
}

TEST_F(UartTest, Out2GatesTheInterruptOntoTheBus) {
  Write(kUartIer, 0x01);
  peer.Arrive("a");
  UartPumpReceive(uart);
  EXPECT_TRUE(uart.irqAsserted);
  EXPECT_FALSE(UartIrqOnBus(uart));
  // The interrupt was already asserted inside the chip, so raising OUT2 lets it out without a new
  // byte.
  Write(kUartMcr, host::kMcrOut2);
  EXPECT_TRUE(UartIrqOnBus(uart));
}

TEST_F(UartTest, TransmitterEmptyInterruptClearsOnIdentificationRead) {
  // The holding register is empty already, so enabling this interrupt raises it at once.
  Write(kUartIer, kIerThre);
  EXPECT_EQ(Read(kUartIir), kIirThre);
  EXPECT_EQ(Read(kUartIir), kIirNoInterrupt);
  Write(kUartRbr, 'a');
  EXPECT_EQ(Read(kUartIir), kIirThre) << "the byte left at once, the register is empty again";
}

TEST_F(UartTest, ReceivedDataOutranksTransmitterEmpty) {
  Write(kUartIer, kIerRda | kIerThre);
  peer.Arrive("a");
  UartPumpReceive(uart);
  EXPECT_EQ(Read(kUartIir), kIirRda);
  Read(kUartRbr);
  // The first identification read reported received data, so it did not use up the transmitter's
  // interrupt, which now comes to the front.
  EXPECT_EQ(Read(kUartIir), kIirThre);
}

TEST_F(UartTest, ScratchRegisterKeepsItsValue) {
  Write(kUartScr, 0x5A);
  EXPECT_EQ(Read(kUartScr), 0x5A);
}

}  // namespace
}  // namespace pc

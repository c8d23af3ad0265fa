/*
 * Checks which multitasking environment gets detected and which interrupt each kind uses to give
 * up its time slice. A recording fake takes the place of the interrupt services: it answers each
 * probe from settable fields and logs the registers it was called with. Detection is judged by its
 * return value and by the kind it leaves in the door's shared port state; the release tests set
 * that kind directly and compare the log. A last test runs without the fake, against the Linux
 * host's own answers.
 */
#include "comm/multitasker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "host/host_wait.h"
#include "pc/dos_interrupts.h"
#include "pc/machine.h"

namespace {

// Interrupt services that answer the probes as a given environment would and
// record every call made to them.
struct Call {
  std::uint8_t number;  // 0 for the idle halt, FFh for the host wait
  std::uint16_t ax, cx, dx;
  // Lets EXPECT_EQ compare whole call logs, so order, count and registers must all match.
  friend bool operator==(const Call&, const Call&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a mismatched log in hex
// instead of raw bytes.
void PrintTo(const Call& c, std::ostream* os) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{%02X ax=%04X cx=%04X dx=%04X}", c.number, c.ax, c.cx, c.dx);
  *os << buf;
}

// The defaults describe plain DOS 5.0, where the DESQview, Windows and OS/2 probes all come back
// absent.
class FakeServices : public pc::InterruptServices {
 public:
  std::uint8_t desqviewAl = 0xFF;  // AL after INT 21h AH=2Bh
  std::uint8_t windowsAl = 0x00;   // AL after INT 2Fh AX=1600h
  std::uint8_t dosMajor = 5, dosMinor = 0;
  bool host = false;
  std::vector<Call> calls;

  void Intr(std::uint8_t number, pc::Registers& r) override {
    // Logged before any answer is written, so the entry holds the request: a version query shows
    // AX=3000h, not the 0005h it returns.
    calls.push_back({number, r.ax, r.cx, r.dx});
    if (number == 0x21 && r.ah() == 0x2B) r.SetAl(desqviewAl);
    if (number == 0x21 && r.ah() == 0x30) {
      r.SetAl(dosMajor);
      // The major version goes in AL and the minor in AH, so OS/2 20.10 comes back as AX=0A14h.
      r.SetAh(dosMinor);
    }
    if (number == 0x2F && r.ax == 0x1600) r.SetAl(windowsAl);
  }
  bool interruptsAtHalt = false;
  void IdleHalt(pc::Registers& r) override {
    calls.push_back({0x00, r.ax, r.cx, r.dx});
    interruptsAtHalt = pc::InterruptsEnabled();
  }
  bool HostWaitAvailable() override { return host; }
  // The host's wait is told when to wake; recorded in the DX slot.
  void HostWait(std::int64_t wakeBy) override {
    // Only the low 16 bits of the wake time fit this slot, so tests that compare it need a value
    // below 65536, such as 1234.
    calls.push_back({0xFF, 0, 0, static_cast<std::uint16_t>(wakeBy)});
  }
};

class MultitaskerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door::Current().port.multitaskerKind = comm::kMultitaskerNone;
    pc::SetInterruptServices(&fake);
  }
  void TearDown() override {
    // Must happen before the fixture is destroyed, since the fake is a member of it and the
    // installed pointer would dangle.
    pc::SetInterruptServices(nullptr);
    door::Current().port.multitaskerKind = comm::kMultitaskerNone;
  }
  FakeServices fake;
};

TEST_F(MultitaskerTest, ProbesInOrderAndStopsAtFirstPresent) {
  struct Case {
    std::string name;
    std::uint8_t desqviewAl, windowsAl, major, minor;
    bool host;
    std::int16_t kind;
  };
  // Rows with two environments present fix the probe order: DESQview wins over Windows, and
  // Windows over the host. The OS/2 rows fix the split between kinds 3 and 4 at minor version 10.
  const Case cases[] = {
      {"plain DOS", 0xFF, 0x00, 5, 0, false, 0},
      {"DESQview inside Windows", 0x02, 0x03, 5, 0, false, 1},
      {"DESQview answering 00h", 0x00, 0x00, 5, 0, false, 1},
      {"Windows 03h", 0xFF, 0x03, 5, 0, false, 2},
      {"Windows 04h", 0xFF, 0x04, 5, 0, false, 2},
      {"Windows FFh", 0xFF, 0xFF, 5, 0, false, 2},
      {"Windows 01h is absent", 0xFF, 0x01, 5, 0, false, 0},
      {"Windows 02h is absent", 0xFF, 0x02, 5, 0, false, 0},
      {"Windows 80h is absent", 0xFF, 0x80, 5, 0, false, 0},
      {"OS/2 20.00", 0xFF, 0x00, 20, 0, false, 3},
      {"OS/2 20.09", 0xFF, 0x00, 20, 9, false, 3},
      {"OS/2 20.10", 0xFF, 0x00, 20, 10, false, 4},
      {"OS/2 20.30", 0xFF, 0x00, 20, 30, false, 4},
      {"OS/2 20.40", 0xFF, 0x00, 20, 40, false, 4},
      {"DOS 19.99 is no OS/2", 0xFF, 0x00, 19, 99, false, 0},
      {"host after four absent probes", 0xFF, 0x00, 5, 0, true, 5},
      {"Windows before host", 0xFF, 0x03, 5, 0, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Neighbouring rows can expect the same kind, so without this reset a detection that stored
    // nothing could still pass the second check.
    door::Current().port.multitaskerKind = comm::kMultitaskerNone;
    fake.desqviewAl = c.desqviewAl;
    fake.windowsAl = c.windowsAl;
    fake.dosMajor = c.major;
    fake.dosMinor = c.minor;
    fake.host = c.host;
    EXPECT_EQ(comm::DetectMultitasker(), c.kind);
    EXPECT_EQ(door::Current().port.multitaskerKind, c.kind);
  }
}

TEST_F(MultitaskerTest, ProbeCallsCarryTheirRegisters) {
  comm::DetectMultitasker();
  const std::vector<Call> expected = {
      {0x21, 0x2B01, 0x4445, 0x5351},  // DESQview signature in CX, DX
      {0x2F, 0x1600, 0, 0},
      {0x21, 0x3000, 0, 0},
      {0x21, 0x3000, 0, 0},
  };
  EXPECT_EQ(fake.calls, expected);
}

TEST_F(MultitaskerTest, ReleasesByKind) {
  struct Case {
    std::int16_t kind;
    std::vector<Call> calls;
  };
  // Kinds 2 and 3 share one call, and only the host wait (5) receives the deadline. DESQview needs
  // its three calls in this order: switch to its stack, pause, switch back.
  const Case cases[] = {
      {0, {}},
      {1, {{0x15, 0x101A, 0, 0}, {0x15, 0x1000, 0, 0}, {0x15, 0x1025, 0, 0}}},
      {2, {{0x2F, 0x1680, 0, 0}}},
      {3, {{0x2F, 0x1680, 0, 0}}},
      {4, {{0x00, 0x0001, 0, 0x0000}}},
      {5, {{0xFF, 0, 0, 1234}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fake.calls.clear();
    door::Current().port.multitaskerKind = c.kind;
    comm::ReleaseTimeSlice(1234);
    EXPECT_EQ(fake.calls, c.calls);
  }
}

TEST_F(MultitaskerTest, Os2IdleCallHaltsWithInterruptsEnabled) {
  // A HLT with interrupts off would only wake on a non-maskable interrupt.
  door::Current().port.multitaskerKind = comm::kMultitaskerOs2v21;
  pc::DisableInterrupts();
  comm::ReleaseTimeSlice(host::kNoDeadline);
  // The flag starts false and is set only inside the halt, so this also fails if no halt is made.
  EXPECT_TRUE(fake.interruptsAtHalt);
  // The interrupt flag is not part of the fixture, so it is put back for the tests that follow.
  pc::EnableInterrupts();
}

TEST(MultitaskerHostTest, LinuxAnswersAbsentToEveryProbeAndOffersItsOwnWait) {
  door::Current().port.multitaskerKind = comm::kMultitaskerNone;
  pc::Registers r;
  r.ax = 0x2B01;
  r.cx = 0x4445;
  r.dx = 0x5351;
  pc::Intr(0x21, r);
  EXPECT_EQ(r.al(), 0xFF);
  r = {};
  r.ax = 0x1600;
  pc::Intr(0x2F, r);
  // AL is already 00h on entry, so a handler that leaves the registers alone also reads as Windows
  // being absent.
  EXPECT_EQ(r.al(), 0x00);
  r = {};
  r.ax = 0x3000;
  pc::Intr(0x21, r);
  EXPECT_LT(r.al(), 20);
  EXPECT_EQ(comm::DetectMultitasker(), comm::kMultitaskerHost);
  door::Current().port.multitaskerKind = comm::kMultitaskerNone;
}

}  // namespace

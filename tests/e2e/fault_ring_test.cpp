// The receive ring when the caller types faster than the door reads: a full
// ring keeps the keys that wait, in order, and drops what arrives on top.
#include <gtest/gtest.h>

#include <string>

#include "e2e/fault_board.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

// "No Record Found" holds the door for three seconds without reading: the
// caller's R and 1,023 bytes more arrive meanwhile. The ring holds 1,023; the
// last byte is the one lost, and the R that came first still ends the door.
TEST(FullRingTest, KeepsWhatWaitsAndDropsTheNewestByte) {
  FaultBoard board;
  Session s(board.Remote());
  ASSERT_TRUE(s.WaitForCallerText("Command?"));
  s.CallerTypeBytes("N");
  ASSERT_TRUE(s.WaitForCallerText("(ENTER to Abort) "));
  s.CallerTypeBytes("qqzzxx\r");
  ASSERT_TRUE(s.WaitForCallerText("No Record Found For That Search String!"));
  s.CallerTypeBytes("R" + std::string(1023, 'x'));
  EXPECT_TRUE(s.WaitForCallerText("Now returning you to")) << "the R was lost with the ring";
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e

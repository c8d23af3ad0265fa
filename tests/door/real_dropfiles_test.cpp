// Drop files written by other boards and door authors (beside the clone, see
// support/real_dropfiles.h): what each one gives.
#include "support/real_dropfiles.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "door/door_test_support.h"
#include "door/drop_files.h"
#include "support/caller.h"

namespace door {
namespace {

using door_test::DoorTest;
using door_test::FailureOnStderr;
using door_test::RunCapturingHalt;
using testing_support::Caller;
using testing_support::RealDropFile;
using testing_support::SessionCaller;

struct RealCase {
  const char* file;      // under real-dropfiles
  const char* dropName;  // the name the board gives it
  void (*reader)();
  // Either a failure message or the caller.
  std::string failure;
  Caller caller;
};

class RealDropFilesTest : public DoorTest {
 protected:
  void SetUp() override { GANVIX_NEEDS_REAL_DROPFILES(); }
};

TEST_F(RealDropFilesTest, EachFileGivesWhatTheReadingRulesSay) {
  const RealCase cases[] = {
      // COM0: means local: line 2 is not looked at. Line 18 holds seconds past 16 bits, but is
      // skipped.
      {"DOOR.SYS/cycon-odyssey-1994.sys",
       "DOOR.SYS",
       ReadDoorSys,
       "",
       {0, 0, "CORPORAL CLEGG", 255, 32756, true}},
      {"DOOR.SYS/edandd-sample.sys",
       "DOOR.SYS",
       ReadDoorSys,
       "",
       {0, 0, "John Stephenson", 100, 1440, true}},
      // LF line ends only, and COM4 without a colon.
      {"DOOR.SYS/roo-1995.sys",
       "DOOR.SYS",
       ReadDoorSys,
       "",
       {4, 19200, "Frank Boyd", 9, 998, true}},
      // Mixed CR LF and LF; COM0: with a rate of 38400 on line 2 is still local.
      {"DOOR.SYS/space-ace.sys", "DOOR.SYS", ReadDoorSys, "", {0, 0, "BEAN ZILLA", 99, 452, true}},
      // Empty last name: the first name and one blank.
      {"DORINFO1.DEF/sonic-bbs.def",
       "DORINFO1.DEF",
       ReadDorinfo,
       "",
       {2, 2400, "anubis ", 0, 19, true}},
      {"DORINFO1.DEF/jezebel.def",
       "DORINFO1.DEF",
       ReadDorinfo,
       "",
       {2, 38400, "Jason Kessler", 10, 60, true}},
      {"DORINFO1.DEF/opendoors-sample.def",
       "DORINFO1.DEF",
       ReadDorinfo,
       "",
       {0, 0, "TEST USER", 10, 60, true}},
      // Eight lines: port line "1" has no fourth character; the rest reads as empty and zero.
      {"DORINFO1.DEF/esterian-conquest-v15.def",
       "DORINFO1.DEF",
       ReadDorinfo,
       "",
       {0, 1, "0 0", 0, 0, false}},
      // Seconds left as "   2259.58": a decimal is no number.
      {"CHAIN.TXT/dominion-wwiv-1991.txt", "CHAIN.TXT", ReadChainTxt,
       "ERROR reading from file: C:\\DROP\\CHAIN.TXT!"},
      // A present-day board: graphics 2 (ANSI colour by the RBBS convention), and node 2's
      // file named after its node.
      {"DORINFO1.DEF/enigma-0.5.0-node1.def",
       "DORINFO1.DEF",
       ReadDorinfo,
       "",
       {1, 57600, "samsys samsys", 100, 546, true}},
      {"DOOR.SYS/enigma-0.5.0-node2.sys",
       "DOOR.SYS",
       ReadDoorSys,
       "",
       {1, 57600, "Bob Catt", 30, 256, true}},
      // Telnet with handle -1: the caller is not on a descriptor the board hands over.
      {"DOOR32.SYS/enigma-0.5.0-node1.sys",
       "door32.sys",
       ReadDoor32Sys,
       "",
       {1, 115200, "Sam Sysop", 100, 546, true}},
      {"CHAIN.TXT/esterian-conquest.txt",
       "CHAIN.TXT",
       ReadChainTxt,
       "",
       {1, 115200, "Sysop", 25, 60, true}},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.file);
    door::Current().session = door::DoorSession{};
    WriteFile(std::string("drop/") + c.dropName, RealDropFile(c.file));
    door::Current().session.dropPath = "C:\\DROP\\";
    auto outcome = RunCapturingHalt(c.reader);
    if (!c.failure.empty()) {
      EXPECT_TRUE(outcome.halted);
      EXPECT_EQ(outcome.stderrText, FailureOnStderr(c.failure));
      continue;
    }
    ASSERT_FALSE(outcome.halted) << outcome.stderrText;
    EXPECT_EQ(SessionCaller(), c.caller);
  }
}

TEST_F(RealDropFilesTest, PresentDayBoardGivesItsNameNodeAndLine) {
  WriteFile("drop/door32.sys", RealDropFile("DOOR32.SYS/enigma-0.5.0-node1.sys"));
  door::Current().session.dropPath = "C:\\DROP\\";
  auto outcome = RunCapturingHalt(ReadDoor32Sys);
  ASSERT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.dropBbsName, "Harbor Test");
  EXPECT_EQ(door::Current().session.door32CommType, 2);
  EXPECT_EQ(door::Current().session.door32Handle, -1);
  EXPECT_EQ(door::Current().session.dropNode, 1);

  door::Current().session = door::DoorSession{};
  WriteFile("node2/DORINFO2.DEF", RealDropFile("DORINFO1.DEF/enigma-0.5.0-node2-DORINFO2.def"));
  door::Current().session.dropPath = "C:\\NODE2\\";
  door::Current().session.commandLineNode = 2;
  outcome = RunCapturingHalt(ReadDorinfo);
  ASSERT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.comPort, 1);
  EXPECT_EQ(door::Current().session.dropBbsName, "Harbor Test");
}

}  // namespace
}  // namespace door

// The sample boards under samples/boards: each configuration reads its drop
// file and gives the caller that docs/dropfiles.md describes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "door/config.h"
#include "door/door.h"
#include "door/door_test_support.h"
#include "support/board_files.h"
#include "support/caller.h"

namespace door {
namespace {

using door_test::DoorTest;
using door_test::RunCapturingHalt;
using door_test::ScreenText;
using testing_support::Caller;
using testing_support::SessionCaller;

using testing_support::SampleBoardsDir;

// Runs the door's startup reading against the sample boards' configurations and compares the
// session it leaves with the expected caller. Run passes an argument list through ParseCommandLine
// and ReadDoorConfig and catches a halt. Each test first points drive C at the sample directory,
// then looks at door::Current().session, the shared state the results land in.
class SampleBoardsTest : public DoorTest {
 protected:
  // The count follows whether second is given, so a null third entry is not counted: a
  // configuration alone gives 2, and "/L" after it gives 3.
  door_test::StartupOutcome Run(const char* config, const char* second = nullptr) {
    const char* argv[] = {"ganvix", config, second};
    int argc = second == nullptr ? 2 : 3;
    return RunCapturingHalt([&] { ReadDoorConfig(ParseCommandLine(argc, argv)); });
  }
};

TEST_F(SampleBoardsTest, EachBoardGivesItsCaller) {
  testing_support::ScopedEnv driveC("GANVIX_DRIVE_C", SampleBoardsDir().c_str());
  struct Case {
    const char* config;
    const char* bbsName;
    Caller caller;
    std::int32_t lockedRate;
  };
  const Case cases[] = {
      {"C:\\GAP\\GANVIX.CFG", "Gap Sample Board", {1, 19200, "Jane Doe", 30, 45, true}, 38400},
      {"C:\\PCB\\GANVIX.CFG", "PCBoard Sample Board", {2, 2400, "LINDA PARK", 20, 30, true}, 0},
      {"C:\\SF\\GANVIX.CFG", "Spitfire Sample Board", {3, 14400, "KEVIN OBRIEN", 40, 25, true}, 0},
      {"C:\\RBBS\\GANVIX.CFG", "RBBS Sample Board", {2, 9600, "ROBERT NGUYEN", 50, 60, true}, 0},
      {"C:\\WC\\GANVIX.CFG", "Wildcat Sample Board", {1, 9600, "Maria Lopez", 20, 40, true}, 0},
      {"C:\\TRIBBS\\GANVIX.CFG",
       "TriBBS Sample Board",
       {1, 28800, "Thomas Becker", 100, 60, true},
       0},
      {"C:\\WWIV\\GANVIX.CFG", "WWIV Sample Board", {1, 2400, "Priya Shah", 60, 45, true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // The session is global. Without a fresh one, a field this board fails to set could still hold
    // the last board's value and pass.
    door::Current().session = door::DoorSession{};
    auto outcome = Run(c.config);
    ASSERT_FALSE(outcome.halted) << outcome.stderrText;
    EXPECT_EQ(door::Current().session.bbsName, c.bbsName);
    EXPECT_EQ(SessionCaller(), c.caller);
    EXPECT_EQ(door::Current().session.lockedRate, c.lockedRate);
  }
}

TEST_F(SampleBoardsTest, LocalBoardLogsOnAtTheConsole) {
  testing_support::ScopedEnv driveC("GANVIX_DRIVE_C", SampleBoardsDir().c_str());
  console::PretendViewForTest();
  // The keys are queued before Run because the name prompt reads them during startup on this same
  // thread; the \r ends the name.
  console::PushKeys("The Sysop\r");
  auto outcome = Run("C:\\LOCAL\\GANVIX.CFG", "/L");
  ASSERT_FALSE(outcome.halted);
  EXPECT_EQ(door::Current().session.userName, "The Sysop");
  EXPECT_EQ(door::Current().session.baudRate, 0);
  EXPECT_EQ(ScreenText(), "\xFE Local Logon\n\xFE Please enter your name: The Sysop");
}

}  // namespace
}  // namespace door

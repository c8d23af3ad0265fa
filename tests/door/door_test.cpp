#include "door/door.h"

#include <gtest/gtest.h>

#include "support/fresh_state.h"

namespace {

// Every module reaches the Door in use: a second Door made current takes
// over every record, and the first comes back untouched when it goes.
TEST(CurrentDoorTest, ACurrentDoorTakesOverAndGivesBackTheOneBefore) {
  door::Door& outer = door::Current();
  outer.session.userName = "Outer Caller";
  outer.port.callerCleared = true;
  {
    door::Door inner;
    door::CurrentDoor current(inner);
    EXPECT_EQ(&door::Current(), &inner);
    EXPECT_TRUE(door::Current().session.userName.empty());
    EXPECT_FALSE(door::Current().port.portIsOpen);
    door::Current().session.userName = "Inner Caller";
  }
  EXPECT_EQ(&door::Current(), &outer);
  EXPECT_EQ(outer.session.userName, "Outer Caller");
  EXPECT_TRUE(outer.port.callerCleared);
}

// A second start within one test forgets everything the first left behind.
TEST(CurrentDoorTest, StartingAfreshLeavesNothingOfTheStateBefore) {
  door::Door& before = door::Current();
  before.startUp.sessionBegan = true;
  before.viewer.menuKey = 'R';
  before.chat.active = true;
  before.users.usersDir = "C:\\BBS\\";
  testing_support::StartAfresh();
  EXPECT_EQ(&door::Current(), &before);
  EXPECT_FALSE(door::Current().startUp.sessionBegan);
  EXPECT_EQ(door::Current().viewer.menuKey, 0);
  EXPECT_FALSE(door::Current().chat.active);
  EXPECT_TRUE(door::Current().users.usersDir.empty());
}

}  // namespace

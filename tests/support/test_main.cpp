// The unit-test programs' main: every test runs inside a FreshState of its
// own, built before the fixture and destroyed after it, so a test sees the
// program-start state whatever ran before it and in whatever order.
#include <gtest/gtest.h>

#include <memory>

#include "support/fresh_state.h"

namespace {

class FreshStatePerTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    state_ = std::make_unique<testing_support::FreshState>();
  }
  void OnTestEnd(const ::testing::TestInfo&) override { state_.reset(); }

 private:
  std::unique_ptr<testing_support::FreshState> state_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStatePerTest);
  return RUN_ALL_TESTS();
}

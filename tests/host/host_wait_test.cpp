#include "host/host_wait.h"

#include <gtest/gtest.h>

#include <string>

#include "host/clock.h"
#include "support/fresh_machine.h"

namespace {

// Notes in one string the order in which the wait's steps reach each one.
class Recorder : public host::WaitParticipant {
 public:
  Recorder(char name, std::string& log) : name_(name), log_(log) {}
  void BeforeWait() override { log_ += name_; }
  void AfterWait(std::span<const pollfd>) override { log_ += static_cast<char>(name_ + 32); }

 private:
  char name_;
  std::string& log_;
};

TEST(HostWaitTest, OneRegisteredAheadTakesEachStepBeforeTheOthers) {
  testing_support::FreshMachine();
  host::ScopedTestClock clock;
  std::string log;
  Recorder first('A', log), second('B', log), ahead('C', log);
  host::RegisterWaitParticipant(&first);
  host::RegisterWaitParticipant(&second);
  host::RegisterWaitParticipant(&ahead, true);
  host::RegisterWaitParticipant(&first, true);  // already there: stays where it is
  host::WaitForActivity(host::NowNanos());
  EXPECT_EQ(log, "CABcab");
  for (Recorder* r : {&first, &second, &ahead}) host::UnregisterWaitParticipant(r);
}

}  // namespace

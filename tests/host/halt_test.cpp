/*
 * Checks how the program ends: by a normal return, a halt, a runtime error or an exception that
 * escapes. Halt and RunError leave by throwing HaltRequest, which HaltCode catches in the tests
 * and RunProgram turns into an exit code. On the way out the registered exit procedure must run
 * once. The procedures here are plain functions, so they report what they saw through file-level
 * variables, which Reset clears along with the simulated machine.
 */
#include "host/halt.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "support/fresh_machine.h"
#include "support/local_screen.h"

namespace {

int runs = 0;
bool reportOnScreenAtShutdown = false;

// A row without its trailing blanks.
std::string ScreenRow(int row) {
  std::string s = testing_support::ScreenRow(row);
  // For a blank row the search finds nothing and returns npos; adding 1 wraps to 0, so the result
  // is empty.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

void Shutdown() {
  ++runs;
  // Looks at the screen while the shutdown is still running, which lets a test prove that the
  // error report comes afterwards.
  reportOnScreenAtShutdown = ScreenRow(1).find("Runtime error") != std::string::npos;
}

// Halts from within the shutdown that a halt started; its 7 must never become the exit code.
void ShutdownThatHalts() {
  ++runs;
  host::Halt(7);
}

class HaltTest : public ::testing::Test {
 protected:
  // Reset both before and after, so that neither a registered procedure nor screen text passes
  // from one test to the next.
  HaltTest() { Reset(); }
  ~HaltTest() override { Reset(); }
  static void Reset() {
    testing_support::FreshMachine();
    runs = 0;
    reportOnScreenAtShutdown = false;
  }
  template <typename Action>
  static int HaltCode(Action action) {
    try {
      action();
    } catch (const host::HaltRequest& halt) {
      return halt.exitCode;
    }
    // The action came back without halting; no test expects -1, so this shows up as a failure.
    return -1;
  }
};

TEST_F(HaltTest, ExitProcedureRunsOnceAcrossHalts) {
  host::SetExitProcedure(&Shutdown);
  EXPECT_EQ(HaltCode([] { host::Halt(0); }), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(HaltCode([] { host::Halt(3); }), 3);
  EXPECT_EQ(HaltCode([] { console::RunError(100); }), 100);
  // Even a direct call does nothing more once a halt has run the procedure.
  host::RunExitProcedure();
  EXPECT_EQ(runs, 1);
}

TEST_F(HaltTest, HaltWithoutExitProcedureStillEnds) {
  EXPECT_EQ(HaltCode([] { host::Halt(4); }), 4);
}

TEST_F(HaltTest, HaltInsideTheExitProcedureKeepsTheFirstCode) {
  host::SetExitProcedure(&ShutdownThatHalts);
  // The 2 from the runtime error wins over the 7 halted with inside the shutdown, and the
  // procedure is not entered a second time.
  EXPECT_EQ(HaltCode([] { console::RunError(2); }), 2);
  EXPECT_EQ(runs, 1);
}

TEST_F(HaltTest, RunErrorShutsDownThenReportsOnScreenAndStderr) {
  host::SetExitProcedure(&Shutdown);
  // Capture must begin before the halt, because the report is written on the way out.
  testing::internal::CaptureStderr();
  EXPECT_EQ(HaltCode([] { console::RunError(100); }), 100);
  std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(reportOnScreenAtShutdown);
  EXPECT_EQ(ScreenRow(1), "Runtime error 100");
  EXPECT_EQ(console::WhereY(), 2);  // the report ends its line
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(stderrText, "Runtime error 100\n");
}

TEST_F(HaltTest, ReportNamesTheErrorNumber) {
  struct Case {
    int number;
    const char* text;
  } cases[] = {{2, "Runtime error 2"}, {5, "Runtime error 5"}, {100, "Runtime error 100"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(host::RuntimeErrorText(c.number), c.text);
  }
}

int BodyReturns(int, char**) { return 0; }
int BodyHalts(int, char**) { host::Halt(9); }
int BodyFailsOnFile(int, char**) { console::RunError(5); }

TEST_F(HaltTest, RunProgramEndsWithTheHaltsCodeAndShutsDownOnce) {
  struct Case {
    int (*body)(int, char**);
    int code;
  } cases[] = {{&BodyReturns, 0}, {&BodyHalts, 9}, {&BodyFailsOnFile, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The procedure runs once per registration, so each case needs a fresh machine, a zero count
    // and a new registration.
    Reset();
    host::SetExitProcedure(&Shutdown);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::RunProgram(c.body, 0, nullptr), c.code);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(runs, 1);
  }
}

int BodyRunsOutOfMemory(int, char**) { throw std::bad_alloc(); }
int BodyFailsOtherwise(int, char**) { throw std::runtime_error("no such thing"); }
std::string causeAtShutdown;
// Starts as true, so the false expected later can only come from the shutdown having run and
// looked.
bool reserveKeptAtShutdown = true;
void ShutdownNotingTheCause() {
  ++runs;
  causeAtShutdown = host::EndingCause();
  reserveKeptAtShutdown = host::ShutdownReserveKept();
}
void ShutdownRunningOutOfMemory() {
  ++runs;
  // Counted before throwing, so a second attempt would show as 2 runs.
  throw std::bad_alloc();
}

// A failure that no halt caught still ends the program through its shutdown,
// once, with room given back first and the cause for the ending line.
TEST_F(HaltTest, FailureOutOfTheProgramShutsDownOnceWithExitCodeOne) {
  // The cause stays empty where the shutdown itself throws, since that procedure records nothing.
  // In the last case the body halts with 9, but the failing shutdown turns the result into
  // kFailureExitCode.
  struct Case {
    const char* name;
    int (*body)(int, char**);
    void (*shutdown)();
    std::string cause;
  } cases[] = {
      {"out of memory", &BodyRunsOutOfMemory, &ShutdownNotingTheCause, "out of memory"},
      {"another exception", &BodyFailsOtherwise, &ShutdownNotingTheCause,
       "internal failure: no such thing"},
      // Memory still short in the shutdown: it is not run again.
      {"out of memory in the shutdown", &BodyRunsOutOfMemory, &ShutdownRunningOutOfMemory, ""},
      // A halt whose shutdown runs out of memory ends the same way.
      {"a halt's shutdown out of memory", &BodyHalts, &ShutdownRunningOutOfMemory, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    causeAtShutdown.clear();
    reserveKeptAtShutdown = true;
    // Ending the program gives the reserve up, so it is set aside anew for each case.
    host::KeepShutdownReserve();
    ASSERT_TRUE(host::ShutdownReserveKept());
    host::SetExitProcedure(c.shutdown);
    EXPECT_EQ(host::RunProgram(c.body, 0, nullptr), host::kFailureExitCode);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(host::ShutdownReserveKept());
    if (c.shutdown == &ShutdownNotingTheCause) {
      EXPECT_EQ(causeAtShutdown, c.cause);
      // The reserve must already be released when the procedure runs, so that the shutdown has
      // memory to work with.
      EXPECT_FALSE(reserveKeptAtShutdown);
    }
  }
}

}  // namespace

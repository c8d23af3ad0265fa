// Helpers of the door tests: a fixture with a fresh session, console, halt
// state and a temporary drive C:, running start-up code until it returns or
// halts, and reading back what it wrote on the console and to stderr.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace door_test {

// Lines joined with CR LF, each one ended by it.
std::string CrLfLines(std::initializer_list<std::string_view> lines);
// The same with LF alone.
std::string LfLines(std::initializer_list<std::string_view> lines);

struct StartupOutcome {
  bool halted = false;
  int exitCode = -1;
  std::string stderrText;                // UTF-8, as a board that started the door headless sees it
  std::vector<std::string> diagnostics;  // host diagnostic lines, kept apart from stderrText
};

// Runs body, catching the halt and capturing standard error and the host
// diagnostics meanwhile.
StartupOutcome RunCapturingHalt(const std::function<void()>& body);

// The console's rows 1 to 25 from their cells, trailing blanks cut and
// trailing empty rows dropped, joined by "\n".
std::string ScreenText();

// The form a failure takes outside the screen: the mark as its glyph, the
// message, a line end.
std::string FailureOnStderr(std::string_view message);

class DoorTest : public ::testing::Test {
 protected:
  DoorTest();
  ~DoorTest() override;

  // Writes bytes to a file of the temporary directory, which is drive C:.
  void WriteFile(std::string_view relative, std::string_view bytes) const {
    drive_.Write(relative, bytes);
  }
  const testing_support::TempDir& drive() const { return drive_; }

 private:
  testing_support::TempDir drive_;
  testing_support::ScopedEnv driveC_;
};

}  // namespace door_test

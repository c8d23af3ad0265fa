/*
 * Runs door code under test and turns its effects into plain values to compare. RunCapturingHalt
 * puts a halt exception, standard error and the diagnostic lines into one outcome, and ScreenText
 * turns console cells into text. The fixture points drive C: at a temporary directory and starts
 * the door's state afresh when it ends.
 */
#include "door/door_test_support.h"

#include "console/console.h"
#include "door/door_session.h"
#include "host/diagnostics.h"
#include "host/halt.h"
#include "support/fresh_state.h"

namespace door_test {
namespace {

std::string JoinLines(std::initializer_list<std::string_view> lines, std::string_view end) {
  std::string out;
  for (std::string_view line : lines) {
    out += line;
    out += end;
  }
  return out;
}

}  // namespace

std::string CrLfLines(std::initializer_list<std::string_view> lines) {
  return JoinLines(lines, "\r\n");
}

std::string LfLines(std::initializer_list<std::string_view> lines) {
  return JoinLines(lines, "\n");
}

StartupOutcome RunCapturingHalt(const std::function<void()>& body) {
  StartupOutcome outcome;
  host::SetDiagnosticSinkForTest(
      [&outcome](std::string_view line) { outcome.diagnostics.emplace_back(line); });
  ::testing::internal::CaptureStderr();
  try {
    body();
  } catch (const host::HaltRequest& halt) {
    outcome.halted = true;
    outcome.exitCode = halt.exitCode;
  }
  outcome.stderrText = ::testing::internal::GetCapturedStderr();
  // The sink refers to the local outcome, so it must be gone before this function ends.
  host::SetDiagnosticSinkForTest(nullptr);
  return outcome;
}

std::string ScreenText() {
  std::string rows[console::kScreenRows];
  int used = 0;
  for (int row = 1; row <= console::kScreenRows; ++row) {
    std::string& text = rows[row - 1];
    for (int column = 1; column <= console::kScreenColumns; ++column) {
      text += static_cast<char>(console::CellChar(column, row));
    }
    // On an all-blank row npos + 1 wraps to 0, and the whole text goes.
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) used = row;
  }
  std::string screen;
  for (int row = 0; row < used; ++row) {
    if (row > 0) screen += '\n';
    screen += rows[row];
  }
  return screen;
}

std::string FailureOnStderr(std::string_view message) {
  return "\u25A0 " + std::string(message) + "\n";
}

DoorTest::DoorTest() : driveC_("GANVIX_DRIVE_C", drive_.path().c_str()) {}

// Runs while the temporary drive still exists, since members go after this body.
DoorTest::~DoorTest() { testing_support::StartAfresh(); }

}  // namespace door_test

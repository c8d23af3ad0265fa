/*
 * Checks where a diagnostic line goes: straight to standard error when no view is up, to standard
 * error later when one is, or to a sink set by the test. The first two tests swap descriptor 2 for
 * a pipe while a function runs and compare what came through.
 */
#include "platform/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace platform {
namespace {

// Reads what a diagnostic wrote to standard error through a pipe.
std::string CaptureStandardError(void (*body)()) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  int saved = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  // The read loop ends only when no write end is left open. This close removes one, and putting
  // the saved descriptor back removes the other.
  close(fds[1]);
  body();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(fds[0]);
  return out;
}

TEST(DiagnosticsTest, HeadlessLineGoesToStandardErrorWithLineEnd) {
  ResetConsoleForTest();
  std::string out = CaptureStandardError([] { Diagnostic("COM1: no such device"); });
  EXPECT_EQ(out, "COM1: no such device\n");
}

TEST(DiagnosticsTest, WithViewTheLineWaitsUntilTheTerminalIsRestored) {
  ResetConsoleForTest();
  PretendViewForTest();
  std::string during = CaptureStandardError([] { Diagnostic("host path /x/DOOR.SYS"); });
  EXPECT_EQ(during, "");
  std::string after = CaptureStandardError([] { ResetConsoleForTest(); });
  EXPECT_EQ(after, "host path /x/DOOR.SYS\n");
}

TEST(DiagnosticsTest, TestSinkTakesEveryLine) {
  std::vector<std::string> seen;
  SetDiagnosticSinkForTest([&](std::string_view line) { seen.emplace_back(line); });
  Diagnostic("one");
  Diagnostic("two");
  // The sink refers to the local vector, so it has to go before the vector does.
  SetDiagnosticSinkForTest(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace platform

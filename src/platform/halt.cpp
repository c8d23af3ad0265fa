/*
 * Ends the program by running the exit procedure and then throwing HaltRequest, which unwinds to
 * RunProgram and becomes the exit code. The procedure, its ran flag and the ending cause are
 * shared by all these calls.
 */
#include "platform/halt.h"

#include "platform/console.h"

namespace platform {
namespace {
ExitProcedure exitProcedure = nullptr;
bool exitProcedureRan = false;
std::string endingCause;
}  // namespace

void NoteEndingCause(std::string_view cause) {
  if (endingCause.empty()) endingCause = std::string(cause);
}

const std::string& EndingCause() { return endingCause; }

void SetExitProcedure(ExitProcedure procedure) {
  exitProcedure = procedure;
  // Clearing the flag lets a newly registered procedure run even if an earlier one already did.
  exitProcedureRan = false;
}

void RunExitProcedure() {
  if (exitProcedure == nullptr || exitProcedureRan) return;
  // Set before the call, so a Halt inside the procedure finds it set and does not start it again.
  exitProcedureRan = true;
  try {
    exitProcedure();
  } catch (const HaltRequest&) {
    // A halt inside the exit procedure ends it; the first halt's code stands.
  }
}

void Halt(int exitCode) {
  RunExitProcedure();
  throw HaltRequest{exitCode};
}

std::string RuntimeErrorText(int errorNumber) {
  return "Runtime error " + std::to_string(errorNumber);
}

void RunError(int errorNumber) {
  std::string report = RuntimeErrorText(errorNumber);
  // Noted first, so the exit procedure can already read the cause.
  NoteEndingCause(report);
  RunExitProcedure();
  ConsoleWrite(report + "\r\n");
  ReportOutsideScreen(report, true);
  throw HaltRequest{errorNumber};
}

int RunProgram(int (*body)(int argc, char** argv), int argc, char** argv) {
  int code = 0;
  try {
    code = body(argc, argv);
    RunExitProcedure();
  } catch (const HaltRequest& halt) {
    code = halt.exitCode;
  }
  return code;
}

void ResetHaltState() {
  exitProcedure = nullptr;
  exitProcedureRan = false;
  endingCause.clear();
}

}  // namespace platform

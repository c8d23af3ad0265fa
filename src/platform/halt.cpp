#include "platform/halt.h"

#include "platform/console.h"

namespace platform {
namespace {
ExitProcedure exitProcedure = nullptr;
bool exitProcedureRan = false;
}  // namespace

void SetExitProcedure(ExitProcedure procedure) {
  exitProcedure = procedure;
  exitProcedureRan = false;
}

void RunExitProcedure() {
  if (exitProcedure == nullptr || exitProcedureRan) return;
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
  RunExitProcedure();
  std::string report = RuntimeErrorText(errorNumber);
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
}

}  // namespace platform

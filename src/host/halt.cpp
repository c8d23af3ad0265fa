#include "host/halt.h"

#include <sys/mman.h>

#include <exception>
#include <new>

#include "host/host_state.h"

namespace host {
namespace {
HaltState& H() { return Host().halt; }

// Enough for the shutdown's own needs (the ending line, the log, the attach
// clients' last messages, the terminal's restoration) after any failure.
constexpr std::size_t kShutdownReserveBytes = 1024 * 1024;

// Gives back the reserve, notes the cause and runs the exit procedure if it
// has not run. An exception inside it (memory still short) leaves the rest of
// the shutdown to main.
int EndByFailure(const std::string& cause) {
  try {
    NoteEndingCause(cause);
    RunExitProcedure();
  } catch (...) {
    // Nothing more can be done here; main still restores the terminals.
  }
  return kFailureExitCode;
}
}  // namespace

void KeepShutdownReserve() {
  if (H().shutdownReserve != nullptr) return;
  // A mapping of its own, so that giving it back returns the address space
  // itself (what a limit counts), whatever the allocator keeps.
  void* block = mmap(nullptr, kShutdownReserveBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block != MAP_FAILED) H().shutdownReserve = block;
}

void ReleaseShutdownReserve() {
  if (H().shutdownReserve == nullptr) return;
  munmap(H().shutdownReserve, kShutdownReserveBytes);
  H().shutdownReserve = nullptr;
}

bool ShutdownReserveKept() { return H().shutdownReserve != nullptr; }

std::string CauseOfCurrentException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemoryCause);
  } catch (const std::exception& e) {
    return std::string("internal failure: ") + e.what();
  } catch (...) {
    return "internal failure";
  }
}

void NoteEndingCause(std::string_view cause) {
  if (H().endingCause.empty()) H().endingCause = std::string(cause);
}

const std::string& EndingCause() { return H().endingCause; }

void SetExitProcedure(ExitProcedure procedure) {
  H().exitProcedure = procedure;
  H().exitProcedureRan = false;
}

void RunExitProcedure() {
  if (H().exitProcedure == nullptr || H().exitProcedureRan) return;
  H().exitProcedureRan = true;
  try {
    H().exitProcedure();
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

int RunProgram(int (*body)(int argc, char** argv), int argc, char** argv) {
  int code = 0;
  try {
    code = body(argc, argv);
    RunExitProcedure();
  } catch (const HaltRequest& halt) {
    code = halt.exitCode;
  } catch (...) {
    // An allocation failed (or something else went wrong) out of reach of
    // any halt: the ordinary shutdown still runs, once, with room to run.
    ReleaseShutdownReserve();
    code = EndByFailure(CauseOfCurrentException());
  }
  return code;
}

HaltState::~HaltState() {
  if (shutdownReserve != nullptr) munmap(shutdownReserve, kShutdownReserveBytes);
}

}  // namespace host

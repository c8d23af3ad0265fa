// Ending the program. DOS programs halt from anywhere; here a halt runs the
// registered exit procedure once and then unwinds to main by an exception that
// only RunProgram (and test helpers) catch. A fatal file error goes the same
// way after writing its "Runtime error N" report, with N as the exit code
// (console::RunError, since the report is written on the console). An
// allocation that fails (or any other exception that reaches RunProgram) ends
// the program the same way with exit code 1, the cause noted as "out of
// memory"; a reserve of address space kept from the start is given back
// first, so that the shutdown has room to run.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Carries the exit code from a halt to RunProgram. Nothing else may catch it.
struct HaltRequest {
  int exitCode;
};

using ExitProcedure = void (*)();

// Registers the exit procedure (one at a time; nullptr removes it). It runs
// exactly once, on the first end of the program after registration.
void SetExitProcedure(ExitProcedure procedure);
// Runs the registered exit procedure if it has not run yet. A halt inside the
// exit procedure does not run it again.
void RunExitProcedure();

// Ends the program with exitCode: exit procedure, then unwinding.
[[noreturn]] void Halt(int exitCode);

// The report console::RunError writes for errorNumber, without line end.
std::string RuntimeErrorText(int errorNumber);

// Runs body as the program: a halt anywhere inside ends it with the halt's
// code; a normal return runs the exit procedure and gives 0. A std::bad_alloc
// (or another std::exception) thrown out of body or out of the exit procedure
// gives back the shutdown reserve, notes the cause, runs the exit procedure if
// it has not run and gives kFailureExitCode.
int RunProgram(int (*body)(int argc, char** argv), int argc, char** argv);

// The exit code of an end by an allocation failure or another internal failure.
constexpr int kFailureExitCode = 1;
// The ending cause of an allocation failure.
inline constexpr std::string_view kOutOfMemoryCause = "out of memory";

// Keeps the shutdown reserve: address space taken at the start (and touched
// by nothing) that ReleaseShutdownReserve gives back when memory has run out.
// Idempotent.
void KeepShutdownReserve();
void ReleaseShutdownReserve();
bool ShutdownReserveKept();

// The cause of an end by an exception that reached the top: kOutOfMemoryCause
// for a std::bad_alloc, "internal failure: <what>" for another std::exception,
// "internal failure" for anything else. Call it inside a catch block only.
std::string CauseOfCurrentException();

// How the program came to end, for the session's ending line: the first
// cause noted wins (the carrier-loss text, "ended by the sysop (F9)", "signal
// SIGTERM", "Runtime error 2", ...); empty while none is noted.
void NoteEndingCause(std::string_view cause);
const std::string& EndingCause();

}  // namespace host

// Shared pieces of the fuzz targets: a private directory that stands in for
// drive C:, the door's global state put back before every input, a port with
// nobody on it, and running door code until it returns or halts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/uart16550.h"

namespace fuzz {

// The directory behind drive C:, made on first use (under /dev/shm when it
// exists, so writing an input's files costs no disk) and removed at exit.
const std::string& Drive();
// Writes bytes to a file under the drive (relative path, "/" separated),
// making its directories.
void WriteDriveFile(std::string_view relative, std::string_view bytes);
std::string ReadDriveFile(std::string_view relative);
void RemoveDriveFile(std::string_view relative);
// Copies the files of a sample board folder to a folder of the drive.
void CopySampleBoard(std::string_view board, std::string_view relative);

// A fresh Door and stand-in for the next input, as every unit test gets, then
// a console with a view that draws nothing (failures stay off standard error
// and local keys count).
void StartAfresh();

// A port with nothing on its far side, so no host line is ever opened for it.
class NoCaller : public host::UartPeer {
 public:
  bool ReceiveByte(std::uint8_t&) override { return false; }
  bool CanTransmit() override { return true; }
  void Transmit(std::uint8_t) override {}
  std::uint8_t ModemInputs() override { return 0; }
};

struct Outcome {
  bool halted = false;
  int exitCode = -1;
};

// Runs body as door code: a halt ends it.
template <typename Body>
Outcome RunDoorCode(Body&& body);

std::string_view AsView(const std::uint8_t* data, std::size_t size);

// Aborts with a message: a broken property, reported by libFuzzer as a crash.
[[noreturn]] void Fail(const char* what);
inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

}  // namespace fuzz

#include "host/halt.h"

template <typename Body>
fuzz::Outcome fuzz::RunDoorCode(Body&& body) {
  Outcome outcome;
  try {
    body();
  } catch (const host::HaltRequest& halt) {
    outcome.halted = true;
    outcome.exitCode = halt.exitCode;
  }
  return outcome;
}

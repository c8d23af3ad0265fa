// One drop-file reader over arbitrary file bytes; built once per drop-file type
// (GANVIX_DROP_FORMAT is the index into the table of drop-file types). A read either fills the
// session or fails start-up with the failed start's exit code, and never changes the file. For
// PCBOARD.SYS the input's first byte says how many of the following bytes are
// PCBOARD.SYS (the record is 128 bytes); the rest is the board's USERS file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/config.h"
#include "door/door.h"
#include "door/drop_files.h"
#include "fuzz_support.h"

namespace {

const door::DropFileType& kFormat = door::DropFileTypes()[GANVIX_DROP_FORMAT];
const bool kPcboard = kFormat.reader == door::ReadPcboard;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsView(data, size);
  std::string_view dropFile = input;
  std::string_view users;
  if (kPcboard) {
    if (size == 0) return 0;
    std::size_t length = std::min<std::size_t>(data[0], size - 1);
    dropFile = input.substr(1, length);
    users = input.substr(1 + length);
    fuzz::WriteDriveFile("DROP/USERS", users);
  }
  fuzz::WriteDriveFile("DROP/" + std::string(kFormat.fileName), dropFile);
  fuzz::StartAfresh();
  door::Current().session.dropPath = "C:\\drop\\";

  fuzz::Outcome outcome = fuzz::RunDoorCode(kFormat.reader);
  if (outcome.halted)
    fuzz::Check(outcome.exitCode == door::kStartupFailureExitCode,
                "a drop-file failure halts with the failed start's exit code");
  fuzz::Check(fuzz::ReadDriveFile("DROP/" + std::string(kFormat.fileName)) == dropFile,
              "the drop file is left unchanged");
  if (kPcboard) fuzz::Check(fuzz::ReadDriveFile("DROP/USERS") == users, "USERS is left unchanged");
  return 0;
}

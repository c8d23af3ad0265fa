// ReadDoorConfig over an arbitrary configuration file. The sample boards'
// drop files sit in C:\GAP, C:\PCB ... so a configuration that names one of
// them goes on into its drop-file reader. The first input byte picks the
// command line: with or without "/L", or no file name at all.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "door/config.h"
#include "door/door.h"
#include "fuzz_support.h"

namespace {

const char* const kBoards[] = {"gap", "pcb", "sf", "rbbs", "wc", "tribbs", "wwiv", "local"};

void SetUpDrive() {
  for (const char* board : kBoards) {
    std::string upper;
    for (const char* c = board; *c != '\0'; ++c) upper.push_back(static_cast<char>(*c - 32));
    fuzz::CopySampleBoard(board, upper);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUpDrive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view config = fuzz::AsView(data + 1, size - 1);
  fuzz::WriteDriveFile("GANVIX.CFG", config);
  fuzz::StartAfresh();

  std::uint8_t mode = data[0] % 4;
  const char* argv[] = {"ganvix", "c:\\ganvix.cfg", mode == 1 ? "/l" : "/L", nullptr};
  int argc = mode == 0 ? 2 : mode == 3 ? 1 : 3;
  // The local logon reads the name from the sysop's keyboard: an empty line
  // first, which asks again.
  console::PushKeys("\rSysop Sam\r");
  fuzz::Outcome outcome =
      fuzz::RunDoorCode([&] { door::ReadDoorConfig(door::ParseCommandLine(argc, argv)); });

  if (outcome.halted) {
    fuzz::Check(outcome.exitCode == door::kStartupFailureExitCode,
                "a start-up failure halts with the failed start's exit code");
  } else {
    fuzz::Check(argc == 3 ? door::Current().session.userName == "Sysop Sam" : true,
                "the local logon takes the typed name");
    fuzz::Check(argc != 1, "a missing file name fails");
  }
  fuzz::Check(fuzz::ReadDriveFile("GANVIX.CFG") == config,
              "the configuration file is left unchanged");
  return 0;
}

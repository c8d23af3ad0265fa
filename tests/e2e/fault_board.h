// A board for the fault and hostile-caller scenarios: the door's configuration,
// a user file of many fixed records (long listings), a TRIBBS.SYS for a remote
// caller on COM1, and a COMSPEC that leaves a mark when a shell really starts.
// The door can run under faketime, so that the three-minute inactivity limit
// passes in a few seconds.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/board_files.h"
#include "support/user_records.h"

namespace e2e {

// How many times faster the door's clock runs under faketime: three minutes of
// inactivity take about three seconds.
constexpr int kFakeTimeSpeed = 60;

class FaultBoard {
 public:
  explicit FaultBoard(int users = 200) {
    std::filesystem::create_directories(dir_.At("drop"));
    std::filesystem::create_directories(dir_.At("board/MWORK"));
    WriteFile("GANVIX.CFG", "TRIBBS\r\ndrop\r\nFault Board\r\nunused\r\n0\r\nboard\r\n");
    WriteFile("drop/TRIBBS.SYS", testing_support::TribbsSysBytes({}));
    WriteUsers(users);
    // A shell that only leaves its mark and ends.
    WriteFile("shell.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/shell-ran\"\n");
    chmod(dir_.At("shell.sh").c_str(), 0755);
  }

  void WriteUsers(int count) {
    std::vector<testing_support::UserFields> users;
    for (int i = 1; i <= count; ++i) {
      users.push_back({"User Number " + std::to_string(i), "City " + std::to_string(i), "ST",
                       "01/02/03 04:05"});
    }
    WriteFile("board/MWORK/USERS.DAT", testing_support::UsersFileBytes(users));
  }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    dir_.Write(name, bytes);
  }
  std::string UsersFile() const { return dir_.At("board/MWORK/USERS.DAT"); }
  bool ShellRan() const { return std::filesystem::exists(dir_.At("shell-ran")); }

  // The door for a remote caller on a second pty as COM1.
  ProgramOptions Remote() const {
    ProgramOptions options;
    options.path = BuiltProgram("ganvix");
    options.args = {"GANVIX.CFG"};
    options.workingDirectory = dir_.path();
    options.callerLine = true;
    // A terminal description without an alternate screen: what the door showed
    // last stays on the sysop's screen after it ends, where the test reads it.
    options.term = "linux";
    options.env = {"COMSPEC=" + dir_.At("shell.sh")};
    return options;
  }
  // The same with the clock kFakeTimeSpeed times faster: Debian's libfaketime
  // preloaded into the door itself (the faketime wrapper would stand between
  // the door and the signals a test sends).
  ProgramOptions RemoteFast() const {
    ProgramOptions options = Remote();
    options.env.push_back("LD_PRELOAD=" + FakeTimeLibrary());
    options.env.push_back("FAKETIME=+0 x" + std::to_string(kFakeTimeSpeed));
    // The sanitizer runtime would insist on coming first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.push_back(std::string("ASAN_OPTIONS=") +
                          (asan && *asan ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0");
    return options;
  }

  // libfaketime of Debian's faketime package, for whichever architecture.
  static std::string FakeTimeLibrary() {
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib")) {
      std::filesystem::path library = entry.path() / "faketime" / "libfaketime.so.1";
      if (std::filesystem::exists(library)) return library.string();
    }
    return "/usr/lib/faketime/libfaketime.so.1";
  }

  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// Random bytes, the same for the same seed, leaving out the given bytes.
inline std::string RandomBytes(std::size_t count, unsigned seed, std::string_view without = {}) {
  std::mt19937 generator(seed);
  std::string bytes;
  bytes.reserve(count);
  while (bytes.size() < count) {
    char c = static_cast<char>(generator() & 0xFF);
    if (without.find(c) == std::string_view::npos) bytes.push_back(c);
  }
  return bytes;
}

// Pumps until the caller has been sent nothing new for a while.
inline void WaitUntilCallerLineQuiet(
    Session& s, std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) {
  for (int i = 0; i < 100; ++i) {
    std::size_t size = s.callerReceived().size();
    s.Pump(quiet);
    s.Pump();
    if (s.callerReceived().size() == size) return;
  }
}

// One SGR sequence and nothing else: ESC [ digits and semicolons m.
inline bool IsOneColourSequence(std::string_view bytes) {
  if (bytes.size() < 3 || bytes.substr(0, 2) != "\x1b[" || bytes.back() != 'm') return false;
  return bytes.find_first_not_of("0123456789;", 2) == bytes.size() - 1;
}

}  // namespace e2e

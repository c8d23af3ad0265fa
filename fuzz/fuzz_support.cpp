/*
 * Backs the fuzz targets with real files and a per-input reset. The file helpers resolve their
 * relative paths against one temporary directory, whose path is also exported in GANVIX_DRIVE_C.
 * Files stay there from one input to the next, since StartAfresh replaces the state object and the
 * console view but does not touch the directory.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/console.h"
#include "support/fresh_state.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

struct DriveDir {
  std::string path;
  DriveDir() {
    std::string base =
        fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = base + "/ganvix-fuzz-XXXXXX";
    // mkdtemp fills in the six X's in place, so pattern holds the real path only after this call.
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make the drive directory");
    path = pattern;
    setenv("GANVIX_DRIVE_C", path.c_str(), 1);
  }
  ~DriveDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

const std::string& Drive() {
  static DriveDir drive;
  return drive.path;
}

void WriteDriveFile(std::string_view relative, std::string_view bytes) {
  fs::path file = fs::path(Drive()) / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write a drive file");
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadDriveFile(std::string_view relative) {
  std::ifstream in(fs::path(Drive()) / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveDriveFile(std::string_view relative) {
  std::error_code ignored;
  fs::remove(fs::path(Drive()) / relative, ignored);
}

void CopySampleBoard(std::string_view board, std::string_view relative) {
  fs::path from = fs::path(GANVIX_SAMPLES_DIR) / "boards" / board;
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    // Subdirectories and dotfiles are skipped.
    if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteDriveFile(std::string(relative) + "/" + entry.path().filename().string(), bytes);
  }
}

void StartAfresh() {
  // Stopping the console writes out the report kept from the last input; one
  // line per input would drown libFuzzer's own output.
  static int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Never destroyed at exit: the stand-in's own statics may be gone by then.
  static testing_support::FreshState* state = nullptr;
  int savedStderr = dup(2);
  dup2(devNull, 2);
  // The old state is torn down before the new one is built, so two never overlap; on the first
  // input the pointer is null and delete does nothing.
  delete state;
  state = new testing_support::FreshState;
  // Standard error comes back here, so a later Fail message is seen.
  dup2(savedStderr, 2);
  close(savedStderr);
  console::PretendViewForTest();
}

// The view borrows the bytes, so data must outlive it.
std::string_view AsView(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

void Fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::fflush(stderr);
  abort();
}

}  // namespace fuzz

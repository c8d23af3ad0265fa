/*
 * Gives a test its own directory, environment values and current directory, each set up in a
 * constructor and undone in the destructor. The environment and the current directory belong to
 * the whole process, so nested objects restore them rightly only when they go in reverse order.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ganvix-XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so it needs a writable copy with its own NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The error_code form keeps remove_all from throwing file errors out of a destructor, which
  // would end the process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::At(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void TempDir::MakeDir(std::string_view relative) const { fs::create_directories(At(relative)); }

void TempDir::Write(std::string_view relative, std::string_view bytes) const {
  fs::path file = At(relative);
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string TempDir::Read(std::string_view relative) const {
  std::ifstream in(At(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    // Tells a variable that was set to "" from one that was not set at all.
    had_ = true;
    old_ = old;
  }
  if (value != nullptr) {
    ::setenv(name_.c_str(), value, 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) : old_(fs::current_path().string()) {
  fs::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  fs::current_path(old_, ignored);
}

}  // namespace testing_support

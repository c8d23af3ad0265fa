/*
 * Puts getcwd, chdir and stat behind the DOS directory calls, reducing errno to the DOS error
 * numbers.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "host/dos_dir.h"
#include "host/dos_file.h"

namespace host {
namespace {

// DOS's change-directory call knows only these two failures.
int ChdirError(int err) {
  return err == EACCES || err == EPERM ? kDosAccessDenied : kDosPathNotFound;
}

}  // namespace

int DosGetCurrentDirectory(std::string* path) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      *path = buffer.data();
      return kDosOk;
    }
    // ERANGE means the path did not fit, so the buffer doubles and the call repeats; any other
    // error leaves errno for the return below.
    if (errno != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  path->clear();
  return errno == EACCES ? kDosAccessDenied : kDosPathNotFound;
}

int DosSetCurrentDirectory(std::string_view path) {
  std::string p(path);
  if (p.empty()) return kDosPathNotFound;
  if (chdir(p.c_str()) != 0) return ChdirError(errno);
  return kDosOk;
}

bool DosIsDirectory(std::string_view dosPath) {
  std::string path = ResolveDosPath(dosPath);
  struct stat st {};
  // An empty path stands for the current directory. stat follows links, so a link to a directory
  // counts.
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace host

/*
 * Builds the diagnostic text for a DOS path by resolving it to a host path, looking at what stands
 * there and reading the drive's environment setting afresh on each call, and turns DOS error
 * numbers into words through a fixed table.
 */
#include "host/dos_path_note.h"

#include <cstdlib>

#include "host/dos_dir.h"
#include "host/dos_file.h"

namespace host {
namespace {

struct DosErrorWords {
  int error;
  const char* words;
};

// Row order does not matter, since the lookup compares numbers; kDosOk has no row, so 0 reads "DOS
// error 0".
constexpr DosErrorWords kDosErrorWords[] = {
    {kDosInvalidFunction, "invalid function"},
    {kDosFileNotFound, "file not found"},
    {kDosPathNotFound, "path not found"},
    {kDosTooManyOpenFiles, "too many open files"},
    {kDosAccessDenied, "access denied"},
    {kDosInvalidHandle, "invalid handle"},
    {kDosInsufficientMemory, "insufficient memory"},
    {kDosSeekError, "seek error"},
    {kDosReadFault, "read fault"},
    {kDosGeneralFailure, "general failure"},
    {kDosSharingViolation, "sharing violation"},
    {kDosDiskReadError, "the file ended before the record"},
};

std::string CurrentDirectory() {
  std::string directory;
  // On failure a relative "x" is shown as "./x", so the note still comes out.
  return DosGetCurrentDirectory(&directory) == 0 ? directory : ".";
}

}  // namespace

std::string HostPathNote(std::string_view dosPath) {
  std::string host = ResolveDosPath(dosPath);
  if (host.empty() || host[0] != '/') host = CurrentDirectory() + "/" + host;
  std::string note = host;
  // What stands there when it is no file the door reads: a FIFO, a device...
  std::optional<FileKind> kind = HostFileKind(host);
  // An empty kind means nothing was found there, and the path then stands without a remark.
  if (kind && *kind != FileKind::kRegular)
    note += std::string(", ") + FileKindText(*kind) + ", not a regular file";
  char drive = dosPath.size() >= 2 && dosPath[1] == ':' ? dosPath[0] : '\0';
  // Environment names are case-sensitive, so "c:" must look up GANVIX_DRIVE_C.
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  if (drive < 'A' || drive > 'Z') return note;
  std::string setting = std::string("GANVIX_DRIVE_") + drive;
  const char* value = std::getenv(setting.c_str());
  // A setting that is present but empty counts as not set.
  if (value != nullptr && *value != '\0') {
    note += std::string(" (") + drive + ": is " + setting + "=" + value + ")";
  } else {
    note += std::string(" (") + drive + ": is /, as " + setting + " is not set)";
  }
  return note;
}

std::string DosErrorText(int dosError) {
  for (const DosErrorWords& row : kDosErrorWords) {
    if (row.error == dosError) return row.words;
  }
  return "DOS error " + std::to_string(dosError);
}

}  // namespace host

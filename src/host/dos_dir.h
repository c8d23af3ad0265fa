// The current drive and directory. The host has one working directory for the
// whole process, so it stands for both DOS's current drive and that drive's
// current directory: remembering it and making it current again covers both.
// Failures are DOS error numbers; 0 is success.
#pragma once

#include <string>
#include <string_view>

#include "host/dos_file.h"  // the DOS error numbers

namespace host {

// The current directory as a host path. A directory that was removed under
// the process gives kDosPathNotFound.
int DosGetCurrentDirectory(std::string* path);
// Makes path (a host path, as DosGetCurrentDirectory gave it) current. Like
// DOS's change-directory call this fails with path not found (3), or access
// denied (5) when the directory may not be entered.
int DosSetCurrentDirectory(std::string_view path);

// Whether a DOS path (resolved as DosOpen resolves it) names a directory.
bool DosIsDirectory(std::string_view dosPath);

}  // namespace host

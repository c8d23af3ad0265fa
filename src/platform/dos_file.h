// DOS file services on the host's files. Paths are DOS paths: "\" and "/" both
// separate; "X:" at the start names the directory in GANVIX_DRIVE_X (else "/"),
// and "X:name" counts as "X:\name"; each component is matched exactly first,
// then without regard to case (several matches: the first in byte order).
// Every failure is a DOS error number; 0 is success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int kDosOk = 0;
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidHandle = 6;
constexpr int kDosDiskReadError = 100;  // a read that returns fewer bytes than asked

enum class DosOpenMode {
  kReadOnlyDenyNone,  // read only, sharing deny-none
  kReadWrite,         // read and write, compatibility sharing
};

// The host path a DOS path names (resolved as above; the last component need
// not exist).
std::string ResolveDosPath(std::string_view dosPath);

int DosOpen(std::string_view dosPath, DosOpenMode mode, int* handle);
int DosSeek(int handle, std::uint32_t offset);
// Reads up to count bytes; *got is what arrived (0 at the end).
int DosRead(int handle, void* buffer, std::uint32_t count, std::uint32_t* got);
// Reads exactly count bytes or fails with kDosDiskReadError.
int DosReadExact(int handle, void* buffer, std::uint32_t count);
int DosFileSize(int handle, std::uint32_t* size);
int DosClose(int handle);

// DOS error number of a host errno.
int DosErrorFromErrno(int err);

}  // namespace platform

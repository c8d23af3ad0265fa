// DOS file services on the host's files. Paths are DOS paths: "\" and "/" both
// separate; "X:" at the start names the directory in GANVIX_DRIVE_X (else "/"),
// and "X:name" counts as "X:\name"; each component is matched exactly first,
// then without regard to case (several matches: the first in byte order).
// Every failure is a DOS error number; 0 is success. Handles are the host's
// descriptors, opened close-on-exec, for reading only and without blocking:
// the door never writes a file, and only regular files open (a FIFO, a device,
// a directory or a socket at the path is refused as access denied; the host
// diagnostics say what is there, see dos_path_note.h). The host path and kind are found once per
// DOS path and remembered until an open of it fails, so a file opened for every record costs an
// open, a read and a close. The host calls go through one FileSystem, filled once for the host;
// tests install one that fails on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

constexpr int kDosOk = 0;
constexpr int kDosInvalidFunction = 1;
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidHandle = 6;
constexpr int kDosInsufficientMemory = 8;
constexpr int kDosSeekError = 25;
constexpr int kDosReadFault = 30;
constexpr int kDosGeneralFailure = 31;
constexpr int kDosSharingViolation = 32;
constexpr int kDosDiskReadError = 100;  // a read that returns fewer bytes than asked

// The one mode the door opens files in: it only ever reads them.
enum class DosOpenMode {
  kReadOnlyDenyNone,  // read only, sharing deny-none
};

// The host path a DOS path names (resolved as above; the last component need
// not exist).
std::string ResolveDosPath(std::string_view dosPath);

// Sets *handle only on success. Anything but a regular file does not open
// (access denied).
int DosOpen(std::string_view dosPath, DosOpenMode mode, int* handle);
int DosSeek(int handle, std::uint32_t offset);
// Reads up to count bytes; *got is what arrived (0 at the end).
int DosRead(int handle, void* buffer, std::uint32_t count, std::uint32_t* got);
// Reads exactly count bytes or fails with kDosDiskReadError.
int DosReadExact(int handle, void* buffer, std::uint32_t count);
// Seek to offset, then DosReadExact, in one host call (pread): the record
// reader's path, one system call less for every record.
int DosReadExactAt(int handle, std::uint32_t offset, void* buffer, std::uint32_t count);
int DosFileSize(int handle, std::uint32_t* size);
int DosClose(int handle);

// What tells one state of a file from another without reading it: the file
// (device and inode), its size, and its modification and change times. Any
// write, truncation or replacement of the file changes at least one of them
// (a write within the same clock second as a read may leave the times alone:
// see record_blocks.h for how a reader allows for that).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanos = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanos = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the open file (fstat).
int DosFileIdentity(int handle, FileIdentity* identity);
// The identity of the file at dosPath taken by its path, without opening it
// (one stat, links followed): how a reader that keeps what it read checks
// that the file is still as it was. Only a path an earlier DosOpen found is
// looked at; for any other (kDosFileNotFound), a file not there any more, or
// anything but a regular file (kDosAccessDenied) the reader opens the file
// to read it afresh and learns from that open what is wrong.
int DosPathIdentity(std::string_view dosPath, FileIdentity* identity);
// Reads up to count bytes at offset, as many as the file holds there (fewer at
// its end, 0 past it); *got is what arrived. Offsets past 4 GB are the host's.
int DosReadAt(int handle, std::uint64_t offset, void* buffer, std::uint32_t count,
              std::uint32_t* got);
// The host's wall clock in whole seconds since 1970, as file times count, from
// the coarse clock the kernel stamps files with: a write after this moment
// never carries an earlier second.
std::int64_t WallClockSeconds();

// DOS error number of a host errno.
int DosErrorFromErrno(int err);

// What a host path names.
enum class FileKind {
  kRegular,
  kDirectory,
  kFifo,
  kCharacterDevice,
  kBlockDevice,
  kSocket,
  kOther
};
// "a regular file", "a FIFO", ... for diagnostics.
const char* FileKindText(FileKind kind);
// What is at a host path, links followed; nothing when nothing is there.
std::optional<FileKind> HostFileKind(const std::string& hostPath);

// The host calls under the services above. Each returns 0 or an errno value.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // flags are open(2) flags.
  virtual int Open(const std::string& hostPath, int flags, int* fd) = 0;
  // What the open descriptor is (fstat).
  virtual int Kind(int fd, FileKind* kind) = 0;
  virtual int Seek(int fd, std::uint32_t offset) = 0;
  // One read of at most count bytes; *got is 0 at the end of the file.
  virtual int Read(int fd, void* buffer, std::size_t count, std::size_t* got) = 0;
  // One read at offset, leaving the file position alone (pread).
  virtual int ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t count,
                     std::size_t* got) = 0;
  virtual int Size(int fd, std::uint64_t* size) = 0;
  // The open file's identity (fstat).
  virtual int Identity(int fd, FileIdentity* identity) = 0;
  // The identity and kind of the file at hostPath, without opening it (stat).
  // This one opens, asks and closes through the calls above; the host's own
  // makes one stat of it.
  virtual int PathIdentity(const std::string& hostPath, FileIdentity* identity, FileKind* kind);
  virtual int Close(int fd) = 0;
};

// The host's own file system.
FileSystem& HostFileSystem();
// The file system in force: the host's unless a test installed another.
FileSystem& GetFileSystem();
// Installs fileSystem (nullptr puts the host's back). The caller keeps
// ownership. The remembered host paths are forgotten.
void SetFileSystem(FileSystem* fileSystem);

}  // namespace host

/*
 * Each override first asks Next whether its operation is due to fail and passes the call to the
 * host's file system only when it is not. Fail merely arms the counters that Next spends, so a
 * test sets its failures up before the calls they should hit.
 */
#include "support/failing_file_system.h"

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

// Replaces whatever was still pending for op; plans do not queue up.
void FailingFileSystem::Fail(Operation op, int err, int count, int after) {
  failures_[op] = Failure{err, count, after};
}

// After Fail(kRead, EIO, 2, 1) the first read passes and takes after to 0, the next two return
// EIO, and the fourth passes because count is 0.
int FailingFileSystem::Next(Operation op) {
  ++calls_[op];
  Failure& f = failures_[op];
  if (f.count <= 0) return 0;
  if (f.after > 0) {
    --f.after;
    return 0;
  }
  --f.count;
  return f.err;
}

int FailingFileSystem::Open(const std::string& hostPath, int flags, int* fd) {
  if (int err = Next(kOpen)) return err;
  // The mask is needed because O_RDONLY is no bit of its own; write-only and read-write opens are
  // both refused.
  if (refuseWrites_ && (flags & O_ACCMODE) != O_RDONLY) return EACCES;
  return host::HostFileSystem().Open(hostPath, flags, fd);
}

int FailingFileSystem::Kind(int fd, host::FileKind* kind) {
  if (int err = Next(kKind)) return err;
  return host::HostFileSystem().Kind(fd, kind);
}

int FailingFileSystem::Seek(int fd, std::uint32_t offset) {
  if (int err = Next(kSeek)) return err;
  return host::HostFileSystem().Seek(fd, offset);
}

int FailingFileSystem::Read(int fd, void* buffer, std::size_t count, std::size_t* got) {
  if (int err = Next(kRead)) return err;
  // Shortening the request, not the result, leaves the remaining bytes in the file for the next
  // read.
  if (readLimit_ > 0 && count > readLimit_) count = readLimit_;
  return host::HostFileSystem().Read(fd, buffer, count, got);
}

int FailingFileSystem::ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t count,
                              std::size_t* got) {
  // When the seek fails, no read is counted and a pending read failure stays armed.
  if (int err = Next(kSeek)) return err;
  if (int err = Next(kRead)) return err;
  if (readLimit_ > 0 && count > readLimit_) count = readLimit_;
  return host::HostFileSystem().ReadAt(fd, offset, buffer, count, got);
}

int FailingFileSystem::Size(int fd, std::uint64_t* size) {
  if (int err = Next(kSize)) return err;
  return host::HostFileSystem().Size(fd, size);
}

int FailingFileSystem::Identity(int fd, host::FileIdentity* identity) {
  if (int err = Next(kIdentity)) return err;
  return host::HostFileSystem().Identity(fd, identity);
}

int FailingFileSystem::PathIdentity(const std::string& hostPath, host::FileIdentity* identity,
                                    host::FileKind* kind) {
  if (int err = Next(kPathIdentity)) return err;
  return host::HostFileSystem().PathIdentity(hostPath, identity, kind);
}

int FailingFileSystem::Close(int fd) {
  if (int err = Next(kClose)) {
    // The descriptor must not leak when a test makes its close fail.
    ::close(fd);
    return err;
  }
  return host::HostFileSystem().Close(fd);
}

}  // namespace testing_support

/*
 * Asks the kernel for shared locks without blocking and turns a failed call's errno into kBusy or
 * kUnavailable through FromErrno.
 */
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "host/record_lock.h"

namespace host {
namespace {

LockResult FromErrno(int err) {
  // A conflicting fcntl lock may give EAGAIN or EACCES; flock gives EWOULDBLOCK.
  if (err == EAGAIN || err == EACCES || err == EWOULDBLOCK) return LockResult::kBusy;
  return LockResult::kUnavailable;
}

int SetRange(int handle, short type, std::uint64_t offset, std::uint64_t count) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  // A count of 0 means from offset to the end of the file, however far it grows.
  range.l_len = static_cast<off_t>(count);
  range.l_pid = 0;  // required of open file description locks
  return fcntl(handle, F_OFD_SETLK, &range);
}

}  // namespace

LockResult TryShareRange(int handle, std::uint64_t offset, std::uint64_t count) {
  if (SetRange(handle, F_RDLCK, offset, count) == 0) return LockResult::kTaken;
  return FromErrno(errno);
}

void ReleaseRange(int handle, std::uint64_t offset, std::uint64_t count) {
  SetRange(handle, F_UNLCK, offset, count);
}

LockResult TryShareWholeFile(int handle) {
  int result;
  // EINTR says nothing about the lock, so the call is repeated; FromErrno would make it
  // kUnavailable.
  do {
    result = flock(handle, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return LockResult::kTaken;
  return FromErrno(errno);
}

void ReleaseWholeFile(int handle) { flock(handle, LOCK_UN); }

}  // namespace host

// Shared read locks on a file a board rewrites in place under its own locks,
// taken without waiting: a door never blocks on the board. Synchronet locks
// each user record's byte range (open file description locks on Linux, which
// conflict with the older per-process ones too); WWIV locks its user file
// whole with flock(). Each lock lasts until it is released or the handle is
// closed. No state.
#pragma once

#include <cstdint>

namespace host {

enum class LockResult {
  kTaken,        // the shared lock is held
  kBusy,         // a writer holds the range now
  kUnavailable,  // the file takes no such lock (another file system, a test's
                 // handle): read it without one, as the boards' own listers do
};

// A shared lock on count bytes at offset of the open handle.
LockResult TryShareRange(int handle, std::uint64_t offset, std::uint64_t count);
void ReleaseRange(int handle, std::uint64_t offset, std::uint64_t count);

// A shared lock on the whole file, flock() style.
LockResult TryShareWholeFile(int handle);
void ReleaseWholeFile(int handle);

}  // namespace host

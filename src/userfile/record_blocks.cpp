#include "userfile/record_blocks.h"

#include <algorithm>
#include <cstring>

#include "host/record_lock.h"

namespace userfile {
namespace {

// Closes the handle when it goes, keeping the close's error for the answer.
struct OpenFile {
  int handle = -1;
  int Close() {
    int error = host::DosClose(handle);
    handle = -1;
    return error;
  }
  ~OpenFile() {
    if (handle >= 0) host::DosClose(handle);
  }
};

// A file changed in the second of the read, or later, may change again with
// no sign in its times: git's rule for a racily clean index entry.
bool MayChangeUnseen(const host::FileIdentity& identity, std::int64_t readSecond) {
  return identity.modifiedSeconds >= readSecond || identity.changedSeconds >= readSecond;
}

// A shared lock of the writer's kind on length bytes at offset, taken without
// waiting, and its release.
host::LockResult Share(RecordLocking locking, int handle, std::uint64_t offset,
                       std::uint64_t length) {
  switch (locking) {
    case RecordLocking::kRecordRange:
      return host::TryShareRange(handle, offset, length);
    case RecordLocking::kWholeFile:
      return host::TryShareWholeFile(handle);
    case RecordLocking::kNone:
      break;
  }
  return host::LockResult::kUnavailable;
}
void LetGo(RecordLocking locking, int handle, std::uint64_t offset, std::uint64_t length) {
  if (locking == RecordLocking::kRecordRange)
    host::ReleaseRange(handle, offset, length);
  else if (locking == RecordLocking::kWholeFile)
    host::ReleaseWholeFile(handle);
}

std::int64_t (*newWallClock)() = host::WallClockSeconds;

// Records larger than this are read one at a time: a block stays within 4 MB.
constexpr std::uint32_t kLargestBlockedRecord = 64 * 1024;

}  // namespace

RecordBlocks::RecordBlocks(std::uint32_t recordSize, std::uint64_t firstOffset,
                           RecordLocking locking)
    : size_(std::max<std::uint32_t>(recordSize, 1)),
      firstOffset_(firstOffset),
      locking_(locking),
      wallClock_(newWallClock) {}

void RecordBlocks::SetNewWallClockForTest(std::int64_t (*wallClockSeconds)()) {
  newWallClock = wallClockSeconds != nullptr ? wallClockSeconds : host::WallClockSeconds;
}

std::uint64_t RecordBlocks::OffsetOf(std::int32_t n) const {
  return firstOffset_ + static_cast<std::uint64_t>(n - 1) * size_;
}

void RecordBlocks::CopyOut(std::int32_t n, void* buffer) const {
  std::memcpy(buffer, block_.data() + static_cast<std::size_t>(n - first_) * size_, size_);
}

void RecordBlocks::Forget() {
  count_ = 0;
  first_ = 0;
  trusted_ = false;
}

RecordRead RecordBlocks::Read(std::string_view dosPath, std::int32_t n, void* buffer) {
  RecordRead result;
  if (n < 1) {
    result.opened = true;
    return result;
  }
  if (dosPath != path_) {
    Forget();
    path_ = std::string(dosPath);
  }
  if (Covers(n)) {
    // The kept block was read in a second after the file's last change; while
    // the file is as it was then, the block still is the file. That look
    // takes the file's identity by its path and opens nothing; a file changed,
    // gone or not to be looked at that way is opened and read afresh below.
    host::FileIdentity identity;
    if (trusted_ ||
        (host::DosPathIdentity(dosPath, &identity) == host::kDosOk && identity == identity_)) {
      trusted_ = true;
      CopyOut(n, buffer);
      result.opened = true;
      result.bytes = size_;
      return result;
    }
  }

  OpenFile file;
  result.dosError = host::DosOpen(dosPath, host::DosOpenMode::kReadOnlyDenyNone, &file.handle);
  if (result.dosError != host::kDosOk) {
    // Gone or refused: nothing kept stands for the file any more.
    file.handle = -1;
    Forget();
    return result;
  }
  result.opened = true;
  // The moment of the read, taken before the file is looked at: a write after
  // it carries this second or a later one.
  std::int64_t readSecond = wallClock_();
  host::FileIdentity identity;
  result.dosError = host::DosFileIdentity(file.handle, &identity);
  if (result.dosError != host::kDosOk) {
    Forget();
    return result;
  }
  Forget();
  bool keep = !MayChangeUnseen(identity, readSecond) && size_ <= kLargestBlockedRecord;
  std::uint32_t records = keep ? static_cast<std::uint32_t>(kBlockRecords) : 1;
  std::uint64_t offset = OffsetOf(n);
  // Never more than the file holds at its size now.
  std::uint64_t there = identity.size > offset ? identity.size - offset : 0;
  std::uint64_t wanted = std::min<std::uint64_t>(std::uint64_t{records} * size_,
                                                 std::max<std::uint64_t>(there, size_));
  // The block's buffer is kept from read to read: one allocation per file.
  block_.resize(static_cast<std::size_t>(wanted));
  std::uint32_t length = static_cast<std::uint32_t>(wanted);
  std::uint32_t got = 0;
  host::LockResult lock = Share(locking_, file.handle, offset, length);
  if (lock == host::LockResult::kBusy) {
    // The writer is at work in the block: record n alone, as it stands, then
    // once more under the lock if the writer has let go by then.
    keep = false;
    length = size_;
    result.dosError = host::DosReadAt(file.handle, offset, block_.data(), length, &got);
    lock = Share(locking_, file.handle, offset, length);
  }
  if (result.dosError == host::kDosOk)
    result.dosError = host::DosReadAt(file.handle, offset, block_.data(), length, &got);
  if (lock == host::LockResult::kTaken) LetGo(locking_, file.handle, offset, length);
  if (result.dosError == host::kDosOk) result.dosError = file.Close();
  if (result.dosError != host::kDosOk) return result;

  result.bytes = std::min(got, size_);
  std::memcpy(buffer, block_.data(), result.bytes);
  std::memset(static_cast<std::uint8_t*>(buffer) + result.bytes, 0, size_ - result.bytes);
  std::int32_t whole = static_cast<std::int32_t>(got / size_);
  if (keep && whole > 0) {
    first_ = n;
    count_ = whole;
    identity_ = identity;
    trusted_ = true;
  }
  return result;
}

}  // namespace userfile

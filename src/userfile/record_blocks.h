// A file of fixed-size records read in blocks while it stays as it was: the
// reader of a board's user file (TriBBS's USERS.DAT, and any other board's
// file of fixed records) keeps one RecordBlocks per file and asks it for
// record n. Up to kBlockRecords records come with one positioned read and are
// kept, with the file's identity at that read (device, inode, size,
// modification and change times). The kept block is used without a look at
// the file until the reader says the door has waited (DoorWaited: a list does
// it once a page and at every step of a long search); the next record then
// costs one look at the file's identity by its path (a stat, no open), and
// any change, rename, replacement or truncation makes that record, and the
// block around it, be read afresh.
// So what the board writes shows from the next page on.
//
// A file whose modification or change time is in the second of the read or
// later may change again within that second without its times showing it
// (file times have coarse steps): such a file is read record by record, open,
// read, close, as if it changed under every read, and nothing is kept. A
// quiet file goes back to blocks on its own.
//
// The file is open only inside Read, and only to read, never across a wait
// for a key. A file whose writer takes no locks (TriBBS, Mystic) is read
// without one, as the boards' own listers read it: a record being rewritten
// as it is read shows as it stands; its rewrite changes the file's times, so
// the next page reads it again. A file whose writer rewrites records in place
// under byte-range or whole-file locks (Synchronet, WWIV) is read under the
// same kind of shared lock, taken without waiting and let go before Read
// returns, so the board never waits for the door. When the writer holds part
// of the block, record n alone is read as it stands, then once more (under
// the lock when the writer has let go meanwhile), and taken as that read has
// it; nothing is kept, so while the writer is at work the file is read record
// by record.
//
// A block is kept across a wait while the identity is unchanged, for a locked
// file too: under the shared lock no rewrite lands inside the block while it
// is read, and a rewrite after the read stamps the file with a time in the
// read's second or later, which differs from the kept times (a block is kept
// only when the file's times are before the read's second). So a record the
// board rewrote shows from the next page on, as it would if the block were
// dropped at every wait, for the cost of one look at the file a page.
//
// How a reader uses it:
//   RecordBlocks blocks(recordSize, offsetOfRecord1);  // a header before record 1
//   RecordRead got = blocks.Read(dosPath, n, buffer);   // buffer of recordSize bytes
//   if (!got.opened)             the file did not open (got.dosError says why)
//   else if (got.dosError != 0)  fstat, read or close failed on the open file
//   else if (got.bytes == 0)     there is no record n (past the end of the file)
//   else if (got.bytes < size)   a short last record: got.bytes of it are there
//   else                         record n, whole
// and calls DoorWaited() whenever the door has waited or a page begins, and
// Forget() when the file in use changes (another path). The bytes of buffer
// past got.bytes are zero. Nothing is ever read past the end of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_file.h"
#include "text/text.h"

namespace userfile {

constexpr std::int32_t kBlockRecords = 64;

// How the file's writer guards the records it rewrites, and so which shared
// lock a read takes.
enum class RecordLocking {
  kNone,         // no locks at all (TriBBS, Mystic)
  kRecordRange,  // each record's byte range (Synchronet)
  kWholeFile,    // the whole file, flock() style (WWIV)
};

struct RecordRead {
  bool opened = false;
  int dosError = host::kDosOk;
  std::uint32_t bytes = 0;  // of record n that the file holds, at most the record size
};

class RecordBlocks {
 public:
  // Records of recordSize bytes (at least 1), record 1 at byte firstOffset.
  explicit RecordBlocks(std::uint32_t recordSize, std::uint64_t firstOffset = 0,
                        RecordLocking locking = RecordLocking::kNone);

  // Record n (from 1) of the file at dosPath into buffer (recordSize bytes).
  // n below 1 names no record: bytes 0, and the file is not touched.
  RecordRead Read(std::string_view dosPath, std::int32_t n, void* buffer);

  // The door has waited, or a page begins: the kept block is checked against
  // the file before its next use.
  void DoorWaited() { trusted_ = false; }
  // Drops the kept block.
  void Forget();

  // The wall clock in seconds that file times are compared with
  // (host::WallClockSeconds unless a test sets another).
  void SetWallClockForTest(std::int64_t (*wallClockSeconds)()) { wallClock_ = wallClockSeconds; }
  // The wall clock of every RecordBlocks made from now on (nullptr:
  // host::WallClockSeconds), for tests of a reader that owns one inside.
  static void SetNewWallClockForTest(std::int64_t (*wallClockSeconds)());
  // Whether a block is kept now (for tests).
  bool HoldsBlockForTest() const { return count_ > 0; }

 private:
  std::uint64_t OffsetOf(std::int32_t n) const;
  bool Covers(std::int32_t n) const { return count_ > 0 && n >= first_ && n - first_ < count_; }
  void CopyOut(std::int32_t n, void* buffer) const;

  std::uint32_t size_;
  std::uint64_t firstOffset_;
  RecordLocking locking_;
  std::vector<std::uint8_t> block_;  // count_ whole records from record first_
  std::int32_t first_ = 0;
  std::int32_t count_ = 0;
  std::string path_;             // the DOS path the block came from
  host::FileIdentity identity_;  // the file's identity when the block was read
  bool trusted_ = false;         // no wait since the block was read or checked
  std::int64_t (*wallClock_)();
};

}  // namespace userfile

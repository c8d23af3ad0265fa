// A file system over the host's that fails on demand, for tests of the DOS file
// services and their users: chosen calls of one operation return an errno, reads
// can come back short, and every call is counted. Installed for the life of a
// ScopedFailingFileSystem.
#pragma once

#include <array>
#include <cstddef>

#include "host/dos_file.h"

namespace testing_support {

class FailingFileSystem : public host::FileSystem {
 public:
  enum Operation {
    kOpen,
    kKind,
    kSeek,
    kRead,
    kSize,
    kIdentity,
    kClose,
    kPathIdentity,  // a file's identity taken by its path, without an open
    kOperationCount
  };

  // After `after` further calls of op that go through, the next `count` calls
  // fail with err (the host call is not made).
  void Fail(Operation op, int err, int count = 1, int after = 0);
  // Opens that ask for write access fail with EACCES from now on, as every
  // open of a read-only file does for a user other than root.
  void RefuseWriteAccess() { refuseWrites_ = true; }
  // Every read from now on returns at most limit bytes (0 takes the limit off).
  void LimitReads(std::size_t limit) { readLimit_ = limit; }
  // Calls of op seen so far, failed ones included.
  int Calls(Operation op) const { return calls_[op]; }

  int Open(const std::string& hostPath, int flags, int* fd) override;
  int Kind(int fd, host::FileKind* kind) override;
  int Seek(int fd, std::uint32_t offset) override;
  int Read(int fd, void* buffer, std::size_t count, std::size_t* got) override;
  // Counts as a seek and a read, and fails as either.
  int ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t count,
             std::size_t* got) override;
  int Size(int fd, std::uint64_t* size) override;
  int Identity(int fd, host::FileIdentity* identity) override;
  // Counted as kPathIdentity alone, and made as the host's (one stat).
  int PathIdentity(const std::string& hostPath, host::FileIdentity* identity,
                   host::FileKind* kind) override;
  int Close(int fd) override;

 private:
  struct Failure {
    int err = 0;
    int count = 0;
    int after = 0;
  };
  // The errno the call of op fails with now, or 0; counts the call.
  int Next(Operation op);

  std::array<Failure, kOperationCount> failures_{};
  std::array<int, kOperationCount> calls_{};
  std::size_t readLimit_ = 0;
  bool refuseWrites_ = false;
};

class ScopedFailingFileSystem {
 public:
  ScopedFailingFileSystem() { host::SetFileSystem(&fs_); }
  ~ScopedFailingFileSystem() { host::SetFileSystem(nullptr); }
  ScopedFailingFileSystem(const ScopedFailingFileSystem&) = delete;
  ScopedFailingFileSystem& operator=(const ScopedFailingFileSystem&) = delete;
  FailingFileSystem& operator*() { return fs_; }
  FailingFileSystem* operator->() { return &fs_; }

 private:
  FailingFileSystem fs_;
};

}  // namespace testing_support

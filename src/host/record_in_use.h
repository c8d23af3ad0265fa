// Which record of mutable state a room of the stand-in uses. Each room keeps
// its state in one record of its own (host::HostState, pc::PcState,
// console::ConsoleState, attach::AttachState); the Machine owns one of each
// and binds them here while it lives, so code in a room reaches its record
// through one accessor and no room needs to know the rooms above it.
//
// The binding is one lock-free atomic pointer per record type: a signal
// handler may read it (Find) without allocating or taking a lock.
#pragma once

#include <atomic>

namespace host {

// Ends the program when a room's state is used while no Machine is built:
// that is the program's own fault, and reading a state nobody owns is worse.
[[noreturn]] void NoMachine() noexcept;

template <typename Record>
class RecordInUse {
 public:
  // Makes record the one in use for as long as this lives, and puts back the
  // one before it after.
  explicit RecordInUse(Record& record) noexcept : previous_(current_.exchange(&record)) {}
  ~RecordInUse() { current_.store(previous_); }
  RecordInUse(const RecordInUse&) = delete;
  RecordInUse& operator=(const RecordInUse&) = delete;

  // The record in use; there is always one while the door runs or a test does.
  static Record& Get() noexcept {
    Record* record = current_.load(std::memory_order_relaxed);
    if (record == nullptr) NoMachine();
    return *record;
  }
  // The record in use, or nullptr: for exit and signal handlers, which may
  // run when no Machine is built (before it, or after it was taken down).
  static Record* Find() noexcept { return current_.load(std::memory_order_acquire); }

 private:
  static_assert(std::atomic<Record*>::is_always_lock_free);
  static inline std::atomic<Record*> current_{nullptr};
  Record* previous_;
};

}  // namespace host

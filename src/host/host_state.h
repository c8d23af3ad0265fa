// The Linux side's state: the waits' participants, the clock in use and its
// tick and date caches, the diagnostics' route, the DOS files' path cache, the exit
// procedure and the ending's cause, the caller's lines chosen and inherited,
// and the signals' notes. One HostState belongs to the Machine, which binds
// it while it lives; the host's code reaches it through Host(). The signal
// handlers reach it too, through RecordInUse::Find (an atomic load) and only
// to its atomics and the wake pipe's descriptor. Its rules live in the
// modules the records are named after.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/diagnostics.h"
#include "host/dos_file.h"
#include "host/halt.h"
#include "host/host_line.h"
#include "host/host_wait.h"
#include "host/record_in_use.h"
#include "host/signals.h"

namespace host {

// host_wait.cpp
struct WaitState {
  std::vector<WaitParticipant*> participants;
  std::int64_t lastLook = 0;  // the end of the last wait or host look
  unsigned pumpsSinceLook = 0;
  std::uint64_t waitCount = 0;
};

// clock.cpp: the tick count of the last reading and the stretch of monotonic
// time over which it holds: most readings fall inside it and need no division.
struct TickCache {
  bool valid = false;
  Clock* clock = nullptr;  // the installed clock it belongs to (nullptr: the host's)
  std::int64_t from = 0;   // monotonic time at which ticks begins
  std::int64_t until = 0;  // ... and at which the next tick begins
  std::int64_t ticks = 0;
};

// clock.cpp: the DOS date of the last reading and the stretch of monotonic
// time over which it holds, its local day from midnight to midnight: a list
// that asks for today's date at every row reads the clock but breaks no date
// down until the day changes.
struct DateCache {
  bool valid = false;
  Clock* clock = nullptr;  // the installed clock it belongs to (nullptr: the host's)
  std::int64_t from = 0;   // monotonic time at which the day begins (or earlier)
  std::int64_t until = 0;  // ... and at which the next day begins
  DosDate date{};
};

struct ClockState {
  std::unique_ptr<Clock> hostClock;  // made at its first use: the start time
  Clock* installed = nullptr;
  // The last monotonic time NowNanos read, for BiosTickCountSeen.
  std::int64_t latestReading = 0;
  Clock* latestReadingClock = nullptr;
  bool latestReadingValid = false;
  TickCache tickCache;
  DateCache dateCache;
};

// diagnostics.cpp
struct DiagnosticState {
  DiagnosticRoute route = DiagnosticRoute::kStandardError;
  bool logOpened = false;
  int node = 0;
  std::function<void(std::string_view)> sink;
  std::function<bool()> probe;
  StandardErrorKeeper keeper;
  LogRunDirectory runDirectory;
};

// dos_file.cpp: DOS paths whose host file was found (and seen to be a regular
// file), newest last.
struct RememberedPath {
  std::string dosPath;
  std::string hostPath;
};

struct DosFileState {
  std::unique_ptr<FileSystem> hostFileSystem;  // made at its first use
  FileSystem* installed = nullptr;
  std::vector<RememberedPath> remembered;
};

// halt.cpp
struct HaltState {
  HaltState() = default;
  ~HaltState();  // gives back the shutdown reserve
  HaltState(const HaltState&) = delete;
  HaltState& operator=(const HaltState&) = delete;

  ExitProcedure exitProcedure = nullptr;
  bool exitProcedureRan = false;
  std::string endingCause;
  void* shutdownReserve = nullptr;
};

// host_line_posix.cpp
struct LineState {
  bool stdioHangUpNoted = false;
  std::string chosenLines[4];
  bool inheritedNoted = false;
  std::map<int, InheritedKind> inherited;
};

// signals_posix.cpp
class SignalParticipant : public WaitParticipant {
 public:
  SignalParticipant() = default;
  SignalParticipant(const SignalParticipant&) = delete;
  SignalParticipant& operator=(const SignalParticipant&) = delete;
  void Pump() override;
  bool HasPending() override;
  void AddPollFds(std::vector<pollfd>& fds) override;
  void AfterWait(std::span<const pollfd> fds) override;
};

constexpr int kFatalSignalCount = 8;

struct SignalState {
  SignalState() = default;
  // Puts back the crash handlers that were there before, closes the wake
  // pipe and leaves the waits.
  ~SignalState();
  SignalState(const SignalState&) = delete;
  SignalState& operator=(const SignalState&) = delete;

  // Set by the handlers (lock-free atomics); the pump points test noted.
  std::atomic<bool> noted{false};
  std::atomic<bool> termNoted{false};
  std::atomic<bool> hangUpNoted{false};
  // Written by the handler so that a blocked wait wakes up; read end in the waits.
  int wakePipe[2] = {-1, -1};
  bool halting = false;
  struct sigaction previousFatal[kFatalSignalCount] = {};
  bool fatalInstalled = false;
  FatalSignalCleanup fatalCleanup = nullptr;
  SignalParticipant participant;
};

// The records in the order they are built; the waits last to go, since the
// others' participants leave them as they go.
struct HostState {
  WaitState waits;
  ClockState clock;
  DiagnosticState diagnostics;
  DosFileState dosFiles;
  HaltState halt;
  LineState lines;
  SignalState signals;
};

using HostInUse = RecordInUse<HostState>;

// The host side of the Machine in use.
inline HostState& Host() { return HostInUse::Get(); }

}  // namespace host

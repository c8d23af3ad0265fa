#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "host/halt.h"
#include "host/host_line.h"
#include "host/host_state.h"
#include "host/host_wait.h"
#include "host/signals.h"

namespace host {
namespace {

SignalState& S() { return Host().signals; }

void Note(SignalState& s, int signalNumber) {
  if (signalNumber == SIGHUP) {
    s.hangUpNoted.store(true);
  } else {
    s.termNoted.store(true);
  }
  s.noted.store(true);
}

// Reaches the record with an atomic load and touches only its atomics and the
// wake pipe's descriptor: async-signal-safe. With no Machine built (before
// main's, after it, between tests) there is nobody to tell.
void Handler(int signalNumber) {
  HostState* host = HostInUse::Find();
  if (host == nullptr) return;
  SignalState& s = host->signals;
  int savedErrno = errno;
  Note(s, signalNumber);
  if (s.wakePipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(s.wakePipe[1], &byte, 1);
    (void)ignored;
  }
  errno = savedErrno;
}

void DrainWakePipe() {
  SignalState& s = S();
  if (s.wakePipe[0] < 0) return;
  char buffer[64];
  while (read(s.wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

// Every signal whose default action ends the process without a core dump:
// each ends the door through the shutdown as SIGTERM does, so no end leaves a
// terminal raw. SIGHUP is apart (see signals.h); the real-time signals, whose
// default also ends the process, join them at installation.
constexpr int kEndingSignals[] = {
    SIGTERM,   SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Crashes and the signals that dump core: a stdio caller's terminal and the
// sysop's are put back and the attach socket is removed, then the handler that was there before
// (the view's, or the default) has the signal, so SIGQUIT stays the debugging signal.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                 SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
static_assert(kFatalCount == kFatalSignalCount);

void OnFatalSignal(int signalNumber) {
  HostState* host = HostInUse::Find();
  if (host != nullptr && host->signals.fatalCleanup != nullptr) host->signals.fatalCleanup();
  for (int i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] != signalNumber) continue;
    if (host != nullptr) {
      sigaction(signalNumber, &host->signals.previousFatal[i], nullptr);
    } else {
      signal(signalNumber, SIG_DFL);
    }
  }
  // Blocked while this handler runs; delivered to the previous one on return
  // (a fault by running the same instruction again).
  raise(signalNumber);
}

}  // namespace

void SignalParticipant::Pump() { ServicePendingSignals(); }
bool SignalParticipant::HasPending() { return SignalPending(); }
void SignalParticipant::AddPollFds(std::vector<pollfd>& fds) {
  SignalState& s = S();
  if (s.wakePipe[0] >= 0) fds.push_back(pollfd{s.wakePipe[0], POLLIN, 0});
}
void SignalParticipant::AfterWait(std::span<const pollfd> fds) {
  if (!fds.empty() && (fds[0].revents & POLLIN)) DrainWakePipe();
}

SignalState::~SignalState() {
  UnregisterWaitParticipant(&participant);
  if (fatalInstalled) {
    for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
  }
  for (int& fd : wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void InstallSignalHandlers() {
  SignalState& s = S();
  if (s.wakePipe[0] < 0 && pipe2(s.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    s.wakePipe[0] = s.wakePipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = Handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : kEndingSignals) sigaction(signalNumber, &action, nullptr);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    sigaction(signalNumber, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  if (!s.fatalInstalled) {
    s.fatalInstalled = true;
    struct sigaction fatal {};
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_ONSTACK;
    for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &fatal, &s.previousFatal[i]);
  }
  RegisterWaitParticipant(&s.participant);
}

void SetFatalSignalCleanup(FatalSignalCleanup cleanup) { S().fatalCleanup = cleanup; }

void ServicePendingSignalsIfAny() {
  if (S().noted.load(std::memory_order_relaxed)) ServicePendingSignals();
}

bool SignalPending() {
  SignalState& s = S();
  return s.termNoted.load(std::memory_order_relaxed) ||
         s.hangUpNoted.load(std::memory_order_relaxed);
}

void ServicePendingSignals() {
  SignalState& s = S();
  s.noted.store(false);
  if (s.halting || !SignalPending()) return;
  // Emptied here too: a halt below leaves the wait before its AfterWait.
  DrainWakePipe();
  if (s.hangUpNoted.exchange(false)) {
    if (CallerLineIsStdio()) {
      NoteStdioHangUp();
    } else {
      NoteEndingCause("signal SIGHUP");
      s.termNoted.store(true);
    }
  }
  if (s.termNoted.exchange(false)) {
    NoteEndingCause("signal SIGTERM");
    // Once: a signal arriving during the shutdown must not cut it short.
    s.halting = true;
    Halt(0);
  }
}

void NoteSignalForTest(int signalNumber) { Note(S(), signalNumber); }

}  // namespace host

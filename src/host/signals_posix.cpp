#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "host/halt.h"
#include "host/host_line.h"
#include "host/host_wait.h"
#include "host/signals.h"

namespace host {

std::atomic<bool> signalNoted{false};

namespace {

std::atomic<bool> termNoted{false};
std::atomic<bool> hangUpNoted{false};
// Written by the handler so that a blocked wait wakes up; read end in the waits.
int wakePipe[2] = {-1, -1};
bool halting = false;

void Note(int signalNumber) {
  if (signalNumber == SIGHUP) {
    hangUpNoted.store(true);
  } else {
    termNoted.store(true);
  }
  signalNoted.store(true);
}

void Handler(int signalNumber) {
  int savedErrno = errno;
  Note(signalNumber);
  if (wakePipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(wakePipe[1], &byte, 1);
    (void)ignored;
  }
  errno = savedErrno;
}

void DrainWakePipe() {
  if (wakePipe[0] < 0) return;
  char buffer[64];
  while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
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
struct sigaction previousFatal[kFatalCount];
bool fatalInstalled = false;
FatalSignalCleanup fatalCleanup = nullptr;

void OnFatalSignal(int signalNumber) {
  if (fatalCleanup != nullptr) fatalCleanup();
  for (int i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == signalNumber) sigaction(signalNumber, &previousFatal[i], nullptr);
  }
  // Blocked while this handler runs; delivered to the previous one on return
  // (a fault by running the same instruction again).
  raise(signalNumber);
}

class SignalParticipant : public WaitParticipant {
 public:
  void Pump() override { ServicePendingSignals(); }
  bool HasPending() override { return termNoted.load() || hangUpNoted.load(); }
  void AddPollFds(std::vector<pollfd>& fds) override {
    if (wakePipe[0] >= 0) fds.push_back(pollfd{wakePipe[0], POLLIN, 0});
  }
  void AfterWait(std::span<const pollfd> fds) override {
    if (!fds.empty() && (fds[0].revents & POLLIN)) DrainWakePipe();
  }
};

SignalParticipant participant;

}  // namespace

void InstallSignalHandlers() {
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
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
  if (!fatalInstalled) {
    fatalInstalled = true;
    struct sigaction fatal {};
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_ONSTACK;
    for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &fatal, &previousFatal[i]);
  }
  RegisterWaitParticipant(&participant);
}

void SetFatalSignalCleanup(FatalSignalCleanup cleanup) { fatalCleanup = cleanup; }

void ServicePendingSignals() {
  signalNoted.store(false);
  if (halting || !(termNoted.load() || hangUpNoted.load())) return;
  // Emptied here too: a halt below leaves the wait before its AfterWait.
  DrainWakePipe();
  if (hangUpNoted.exchange(false)) {
    if (CallerLineIsStdio()) {
      NoteStdioHangUp();
    } else {
      NoteEndingCause("signal SIGHUP");
      termNoted.store(true);
    }
  }
  if (termNoted.exchange(false)) {
    NoteEndingCause("signal SIGTERM");
    // Once: a signal arriving during the shutdown must not cut it short.
    halting = true;
    Halt(0);
  }
}

void NoteSignalForTest(int signalNumber) { Note(signalNumber); }

void ResetSignalsForTest() {
  signalNoted.store(false);
  termNoted.store(false);
  hangUpNoted.store(false);
  halting = false;
}

}  // namespace host

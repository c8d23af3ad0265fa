/*
 * Hands a line to the first taker in a fixed order: an installed sink, the system log, the
 * console's hold-back, then standard error. Route and sink live in one function-local object built
 * on first use, so a route set between two lines takes effect from the second.
 */
#include "platform/diagnostics.h"

#include <syslog.h>
#include <unistd.h>

#include <utility>

#include "platform/console.h"

namespace platform {
namespace {

struct DiagnosticState {
  DiagnosticRoute route = DiagnosticRoute::kStandardError;
  bool logOpened = false;
  std::function<void(std::string_view)> sink;
};

DiagnosticState& State() {
  static DiagnosticState state;
  return state;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from done; a failure or a zero
    // return drops the rest without a report.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void Diagnostic(std::string_view utf8Line) {
  DiagnosticState& s = State();
  if (s.sink) {
    s.sink(utf8Line);
    return;
  }
  if (s.route == DiagnosticRoute::kSystemLog) {
    if (!s.logOpened) {
      openlog("ganvix", LOG_PID, LOG_USER);
      s.logOpened = true;
    }
    // The copy supplies the terminating zero that a string_view does not promise, and "%s" keeps
    // percent signs in the line from acting as directives.
    std::string line(utf8Line);
    syslog(LOG_NOTICE, "%s", line.c_str());
    return;
  }
  if (KeepUntilViewEnds(utf8Line)) return;
  WriteAll(STDERR_FILENO, std::string(utf8Line) + "\n");
}

void SetDiagnosticRoute(DiagnosticRoute route) { State().route = route; }

DiagnosticRoute CurrentDiagnosticRoute() { return State().route; }

void SetDiagnosticSinkForTest(std::function<void(std::string_view)> sink) {
  State().sink = std::move(sink);
}

}  // namespace platform

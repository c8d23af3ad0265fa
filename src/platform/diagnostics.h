// Host diagnostics: lines for the sysop or the board's log that are not the
// door's own screen texts (host paths, settings, reasons, how a session ended).
// Written in UTF-8 to standard error; kept until the sysop's terminal is
// restored while a view is drawn there; sent to the system log (ident
// "ganvix") instead when standard error is the caller's line, so no host
// detail ever reaches the caller. This module owns that routing state.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class DiagnosticRoute {
  kStandardError,  // standard error is the sysop's or the board's
  kSystemLog,      // standard error is the caller's line
};

// Writes one diagnostic line (no line end) where the route says.
void Diagnostic(std::string_view utf8Line);

void SetDiagnosticRoute(DiagnosticRoute route);
DiagnosticRoute CurrentDiagnosticRoute();

// For tests: every diagnostic goes to sink instead (nullptr: back to normal).
void SetDiagnosticSinkForTest(std::function<void(std::string_view)> sink);

}  // namespace platform

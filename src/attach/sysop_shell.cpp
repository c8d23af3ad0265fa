#include "attach/sysop_shell.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "attach/attach_server.h"
#include "host/program_start.h"
#include "text/cp437.h"

namespace attach {
namespace {

// The terminal's own screen comes back when the view steps aside; the lines
// the door last wrote in its window (the rows down to the cursor's) are
// written there as plain text, so the program starts below them.
void ShowWindowLines() {
  if (console::ConsoleIsHeadless() || !isatty(STDOUT_FILENO)) return;
  std::string out;
  int lastRow = console::WindowTop() + console::WhereY() - 1;
  for (int row = console::WindowTop(); row <= lastRow; ++row) {
    std::string line;
    for (int column = console::WindowLeft(); column <= console::WindowRight(); ++column) {
      line.push_back(static_cast<char>(console::CellChar(column, row)));
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
    if (row == lastRow && line.empty()) break;
    out += text::Cp437ToUtf8(line) + "\r\n";
  }
  std::string_view rest = out;
  while (!rest.empty()) {
    ssize_t n = write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

class ViewSuspension {
 public:
  ViewSuspension() {
    console::ConsoleSuspendView();
    ShowWindowLines();
  }
  ~ViewSuspension() { console::ConsoleResumeView(); }
  ViewSuspension(const ViewSuspension&) = delete;
  ViewSuspension& operator=(const ViewSuspension&) = delete;
};

}  // namespace

bool RunSysopShell(const std::string& program, console::KeySource source) {
  if (program.empty()) return false;
  std::string path = host::ResolveProgram(program);
  if (path.empty()) return false;
  switch (AttachShellPlace(source)) {
    case ShellPlace::kAttachedTerminal:
      return AttachRunProgramAndWait(path, program);
    case ShellPlace::kNowhere:
      return false;
    case ShellPlace::kDoorTerminal:
      break;
  }
  ViewSuspension view;
  return host::RunResolvedProgramAndWait(path, program);
}

}  // namespace attach

// Screens before and after the sysop's shell and chat: the text of the door's
// rows 1 to 23 as the sysop's terminal shows them, and the caller's screen as
// a BBS terminal shows the bytes received (there a clear also homes the
// cursor and a form feed clears the screen, as ANSI.SYS and the BBS terminal
// programs do; a VT100 does neither).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"
#include "text/cp437.h"

namespace e2e {

// Rows 1 to 22 whole and row 23 up to column 78: what a repaint puts back.
inline std::vector<std::string> RepaintedRows(const Terminal& term) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 23; ++row) {
    std::string text;
    int columns = row == 23 ? 78 : 80;
    for (int column = 1; column <= columns; ++column)
      text::AppendUtf8(text, term.CellAt(row, column).ch);
    rows.push_back(text);
  }
  return rows;
}

inline std::unique_ptr<Terminal> BbsTerminal(const std::string& received) {
  std::string homed;
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (received.compare(i, 4, "\x1b[2J") == 0) {
      homed += "\x1b[2J\x1b[H";
      i += 3;
    } else if (received[i] == '\x0c') {
      homed += "\x1b[2J\x1b[H";  // a form feed clears a BBS terminal's screen
    } else {
      homed += received[i];
    }
  }
  auto term = std::make_unique<Terminal>(25, 80);
  term->Feed(CallerBytesToUtf8(homed));
  return term;
}

inline bool HasMenu(const Terminal& term) { return term.Contains("Command? "); }

inline std::vector<testing_support::UserFields> ShellUsers() {
  return {
      {"JACKSON", "Jacksonville", "FL", "01/02/25 08:10"},
      {"Sonia Blake", "Tacoma", "WA", "11/02/25 19:45"},
      {"Arthur Dent", "Cottington", "UK", "03/04/25 10:30"},
  };
}

// A COMSPEC script in dir that marks its start and runs until told to go.
inline std::string WaitingScript(const std::string& dir, const std::string& extra = "") {
  std::string path = dir + "/command.sh";
  std::string body = "#!/bin/sh\n" + extra + "touch '" + dir + "/started'\nwhile [ ! -e '" + dir +
                     "/go' ]; do sleep 0.05; done\n";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

inline void Touch(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) std::fclose(f);
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace e2e

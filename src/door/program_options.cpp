/*
 * Holds the door's arguments, options, settings and caller places as constant tables and turns
 * them into help text and man page sections; nothing here parses a command line. Forms builds the
 * command forms from the option rows, and the synopsis, the usage and the man page each lay those
 * out in their own way. Usage text is wrapped by AppendFolded and AppendRows, while man page text
 * is escaped by Roff. Rows keep their table order, so moving one moves it in the usage and the man
 * page alike.
 */
#include "door/program_options.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "userfile/user_base.h"

namespace door {
namespace {

// UsageText and ManSynopsis cut this name off the front of a form by its length, so Forms must
// start each form with it and one blank.
constexpr const char* kProgram = "ganvix";
// The positional part of the door's form; the arguments below explain it.
constexpr const char* kDoorForm = "CONFIG [/L | IRQ]";

// Help texts carry no final full stop, here and in the tables below, because the man page
// functions add one. The doubled backslashes are single ones in the text; Roff escapes them for
// the man page.
constexpr ProgramArgument kArguments[] = {
    {"CONFIG",
     "the door's configuration file, as a DOS path (C:\\DOORS\\GANVIX.CFG) or a host path"},
    {"/L", "a local logon at the sysop's terminal: the door asks for a name, reads no drop file"},
    {"IRQ", "1 to 15: the interrupt line of a serial port jumpered to a non-standard one"},
};

// The form field decides where a row shows up: kWithConfig puts it in brackets on the door's own
// form, kAlone gives it a form of its own. A null alias or value is left out of the output.
constexpr ProgramOption kOptions[] = {
    {"--drop", nullptr, "PATH", ProgramOption::kWithConfig,
     "the drop file itself or its directory, in place of the configuration's line 2"},
    {"--node", nullptr, "N", ProgramOption::kWithConfig,
     "the node, 1 to 9999: picks DORINFO<N>.DEF, wins over the drop file's node"},
    {"--rows", nullptr, "R", ProgramOption::kWithConfig,
     "the caller's screen height (a board's {termHeight}): a list page holds R - 7 users; "
     "20 to 200 used, the nearest outside, 0 not known. A drop file's own size (BBSDEV.DRP) "
     "wins; this wins over a telnet client's window size, a stdio terminal's size and DOOR.SYS's "
     "screen length; else 25"},
    {"--cols", nullptr, "C", ProgramOption::kWithConfig,
     "the caller's screen width (a board's {termWidth}), ranked as --rows: 80 to 255 used, the "
     "nearest outside, 0 not known; the rows of a list keep their 80 columns"},
    {"--headless", nullptr, nullptr, ProgramOption::kWithConfig,
     "draw no view on the terminal of the standard streams (a board opened it and nobody reads "
     "it, as for a door whose caller is on a socket or tcp:); the sysop uses --attach, and "
     "diagnostics bound for that terminal go to the log"},
    {"--local", nullptr, nullptr, ProgramOption::kWithConfig,
     "a local session at the sysop's terminal on the standard streams, the drop file's caller "
     "shown as the local caller: the only way a drop file gives one (below); never in a board's "
     "door entry"},
    {"--nodes", nullptr, nullptr, ProgramOption::kAlone,
     "list the doors running now that a sysop may attach to, and exit"},
    {"--attach", nullptr, "NODE", ProgramOption::kAlone,
     "show a running door's screen here and give it this keyboard (Ctrl-] lets go); NODE is "
     "a node number, pid<PID> or a socket path"},
    {"--watch", nullptr, "NODE", ProgramOption::kAlone,
     "show a running door's screen here without giving it any key (Ctrl-] lets go)"},
    {"--help", "-h", nullptr, ProgramOption::kAlone, "print this usage and exit"},
    {"--version", nullptr, nullptr, ProgramOption::kAlone,
     "print the name, the version and the commit it was built from, and exit"},
};

// The name is text to print, not always that of one variable: GANVIX_COMn stands for four and the
// last row lists two, so it does not serve for a lookup as it stands.
constexpr ProgramSetting kSettings[] = {
    {"GANVIX_COMn",
     "the caller's line behind COMn (n = 1 to 4): a serial device or pty path, fd:N (a "
     "descriptor the board hands over), tcp:HOST:PORT (a board that listens for its door) or "
     "stdio (the door's own standard input and output), each optionally behind telnet: for a "
     "line that speaks telnet; when unset, the handle a DOOR32.SYS or BBSDEV.DRP gives, else "
     "stdio"},
    {"GANVIX_DRIVE_X",
     "the host directory that DOS drive X: stands for in the configuration and drop files "
     "(GANVIX_DRIVE_C=/bbs makes C:\\TRIBBS /bbs/TRIBBS); else /"},
    {"GANVIX_CALLER_CHARSET",
     "the caller's character set: auto (unset: asked of an ANSI terminal), utf-8 or cp437; a "
     "BBSDEV.DRP's character set wins"},
    {"BBSDEV_DRP",
     "the path of the BBSDEV.DRP a board wrote (ENiGMA sets it), read when configuration "
     "line 1 is BBSDEV and no --drop is given"},
    {"GANVIX_RUN_DIR",
     "where doors listen for --attach and --watch; else $XDG_RUNTIME_DIR/ganvix, else "
     "ganvix-<uid> in $TMPDIR or /tmp"},
    {"GANVIX_ATTACH_GROUP",
     "a group (name or number) whose members may attach to the doors as well as their own user"},
    {"GANVIX_LOG",
     "a file that gets every diagnostic and session-ending line, appended one a line with the "
     "time, the process and the node. Unset: the session's ending line goes to the system log, "
     "and diagnostics too when standard error is the caller's or --headless is given; where no "
     "system log can be reached (no /dev/log), to ganvix.log in the run directory. Diagnostics "
     "also go to standard error when it is not the caller's (after the view, while one is "
     "drawn)"},
    {"COMSPEC, SHELL",
     "the sysop's shell (Alt+D): the program COMSPEC names, else the one SHELL names"},
};

// Where the caller is: what the board writes, and what the door does.
constexpr CallerPlaceRow kCallerPlaces[] = {
    {"a remote caller: COM1 to COM4 and a rate, DOOR32.SYS comm type 1 or 2, BBSDEV.DRP socket "
     "or serial",
     "the caller on that port's line: GANVIX_COMn, else the DOOR32.SYS or BBSDEV.DRP handle, "
     "else the standard input and output (headless)"},
    {"a local session: DOOR32.SYS comm type 0 (any handle), BBSDEV.DRP local or stdio, DOOR.SYS "
     "COM0:, DORINFO COM0 or 0, port 0 or a rate of 0 (CALLINFO.BBS rate code 5, SFDOORS.DAT, "
     "CHAIN.TXT, TRIBBS.SYS), PCBOARD.SYS Local or port 0, no port or one past COM4, an empty "
     "file",
     "all the same a remote caller on the standard input and output (with --headless on "
     "COM1's line): headless, at the file's rate or 115200, RIPscrip and ANSI asked, no sysop "
     "key from that line (the sysop uses --attach); a caller is never the sysop"},
    {"anything, with --local",
     "the local session: the view and the sysop's keys on the standard streams, the file's "
     "caller shown as local, no line opened"},
    {"(no file read), with /L", "the local logon: the door asks the sysop's name"},
};

// "--node N", "-h, --help".
std::string OptionWithValue(const ProgramOption& option) {
  std::string text;
  if (option.alias != nullptr) text = std::string(option.alias) + ", ";
  text += option.name;
  if (option.value != nullptr) text += std::string(" ") + option.value;
  return text;
}

// The forms as a list of words for one line each.
std::vector<std::string> Forms() {
  std::string door = std::string(kProgram) + " " + kDoorForm;
  // Every kWithConfig row joins the one door form, which runs to 94 characters with the present
  // rows; folding it is left to the caller.
  for (const ProgramOption& option : kOptions) {
    if (option.form != ProgramOption::kWithConfig) continue;
    door += std::string(" [") + option.name;
    if (option.value != nullptr) door += std::string(" ") + option.value;
    door += "]";
  }
  std::vector<std::string> forms{door};
  for (const ProgramOption& option : kOptions) {
    if (option.form != ProgramOption::kAlone) continue;
    std::string form = std::string(kProgram) + " ";
    if (option.alias != nullptr) form += std::string(option.alias) + " | ";
    form += option.name;
    if (option.value != nullptr) form += std::string(" ") + option.value;
    forms.push_back(form);
  }
  return forms;
}

// Appends text folded at 79 columns: the first line after lead, the others
// indented to lead's width.
void AppendFolded(std::string& out, const std::string& lead, std::string_view text) {
  std::string line = lead;
  bool lineHasWord = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    // The last word has no blank after it and runs to the end of the text; at then passes the size
    // and the loop ends.
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    // The 1 is the blank before the word. A word moves down only when the line already holds one,
    // so a word too long for the line stays whole and runs past column 79 instead of leaving an
    // empty line before it.
    if (lineHasWord && line.size() + 1 + word.size() > 79) {
      out += line + "\n";
      line = std::string(lead.size(), ' ');
      lineHasWord = false;
    }
    if (lineHasWord) line += ' ';
    line += word;
    lineHasWord = true;
    at = end + 1;
  }
  out += line + "\n";
}

// Rows of a two-column list: the name padded to the widest, then the help
// folded under its own column.
void AppendRows(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  // The widest name must be known before the first row is written, hence two passes; width -
  // name.size() then cannot drop below zero.
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& [name, help] : rows) {
    // Two blanks part the widest name from its help: with CONFIG at 6 characters, /L gets 6 - 2 +
    // 2 = 6 blanks and each help text starts after 10 characters.
    AppendFolded(out, "  " + name + std::string(width - name.size() + 2, ' '), help);
  }
}

// Text for roff: a backslash is written \e, a leading dot or quote is kept
// from being read as a request, and a hyphen in an option name is \-.
std::string Roff(std::string_view text) {
  std::string out;
  // One pass over the input, so the backslashes added here are not escaped again: C:\DOORS becomes
  // C:\eDOORS and --drop becomes \-\-drop.
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Only the start of the text is guarded, so a text handed in must not carry a line break
  // followed by a dot or quote. The \& prints nothing; it just keeps the character from being
  // first on the line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

// The spans point at constant arrays that live as long as the program, so a caller may keep them.
std::span<const ProgramArgument> ArgumentTable() { return kArguments; }
std::span<const ProgramOption> OptionTable() { return kOptions; }
std::span<const ProgramSetting> SettingTable() { return kSettings; }
std::span<const CallerPlaceRow> CallerPlaceTable() { return kCallerPlaces; }

std::string SynopsisLines() {
  std::string out;
  for (const std::string& form : Forms()) out += form + "\n";
  return out;
}

namespace {

// A user base's line of help, and the names its board gives itself in the
// drop files it writes, which the diagnostic of a missing TriBBS file under
// that board points at.
std::string UserBaseHelp(const userfile::UserBaseKind& kind) {
  std::string help(kind.help);
  std::string_view names = kind.boardNames;
  if (names.empty()) return help;
  help += "; its drop files name it ";
  while (true) {
    std::size_t bar = names.find('|');
    // The names are split at bars: A|B comes out as "A" or "B", quotes included. With no bar left,
    // substr takes all that remains, and the test for the end comes after it so that the last name
    // is written too.
    help += "\"" + std::string(names.substr(0, bar)) + "\"";
    if (bar == std::string_view::npos) break;
    names.remove_prefix(bar + 1);
    help += " or ";
  }
  return help;
}

}  // namespace

std::string UsageText(std::string_view guidesDir) {
  std::string out = "Usage:\n";
  // A form longer than a terminal's line goes on under its first option.
  const std::string program = std::string(kProgram) + " ";
  for (const std::string& form : Forms()) {
    // The program name moves into the lead, so folded lines align under CONFIG. With the present
    // options the first line reaches 73 characters after [--cols C]; a blank and the 12 of
    // [--headless] would make 86, so that option starts the next line after 9 blanks.
    AppendFolded(out, "  " + program, std::string_view(form).substr(program.size()));
  }
  out +=
      "\nGanvix is a BBS door: a board starts it for one caller, and the caller browses\n"
      "and searches the board's user file.\n\nArguments:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const ProgramArgument& argument : kArguments)
    rows.emplace_back(argument.name, argument.help);
  AppendRows(out, rows);
  out += "\nOptions:\n";
  // The rows are cleared before each further list, so nothing is repeated and the column width
  // comes from that list's own names alone.
  rows.clear();
  for (const ProgramOption& option : kOptions)
    rows.emplace_back(OptionWithValue(option), option.help);
  AppendRows(out, rows);
  out += "\nWhere the caller is (what the drop file names: what the door does):\n";
  for (const CallerPlaceRow& row : kCallerPlaces) {
    AppendFolded(out, "  - ", row.dropFile);
    AppendFolded(out, "    -> ", row.door);
  }
  out += "\nUser bases (configuration line 7; see docs/user-bases.md):\n";
  rows.clear();
  for (const userfile::UserBaseKind& kind : userfile::UserBaseKinds())
    rows.emplace_back(userfile::UserBaseLineForm(kind), UserBaseHelp(kind));
  AppendRows(out, rows);
  out += "\nEnvironment:\n";
  rows.clear();
  for (const ProgramSetting& setting : kSettings) rows.emplace_back(setting.name, setting.help);
  AppendRows(out, rows);
  out += "\n";
  AppendFolded(out, "Guides: ",
               "man ganvix, and " + std::string(guidesDir) +
                   " (setting up a board, the drop files, DOS paths, the caller's line, attaching "
                   "to a node).");
  return out;
}

std::string VersionLine(std::string_view version, std::string_view commit) {
  std::string line = "Ganvix " + std::string(version);
  if (!commit.empty()) line += " (commit " + std::string(commit) + ")";
  return line;
}

std::string ManSynopsis() {
  std::string out = ".SH SYNOPSIS\n";
  bool first = true;
  for (const std::string& form : Forms()) {
    // Without .br roff would fill the forms into one running paragraph. It goes before each form
    // but the first.
    if (!first) out += ".br\n";
    first = false;
    // The program's name in bold, the rest as written.
    std::string rest = form.substr(std::strlen(kProgram));
    // substr(1) drops the blank after the name; the form must hold at least that blank, which
    // Forms supplies.
    out += ".B " + std::string(kProgram) + "\n" + Roff(rest.substr(1)) + "\n";
  }
  return out;
}

std::string ManOptions() {
  std::string out = ".SH OPTIONS\n";
  for (const ProgramArgument& argument : kArguments) {
    out += ".TP\n.B " + Roff(argument.name) + "\n" + Roff(argument.help) + ".\n";
  }
  for (const ProgramOption& option : kOptions) {
    out += ".TP\n";
    std::string names;
    // Inline font codes are used because the tag mixes bold names with an italic value on one
    // line, as \fB\-\-node\fR \fIN\fR. The parts go through Roff one by one, since it would escape
    // the font codes too.
    if (option.alias != nullptr) names = "\\fB" + Roff(option.alias) + "\\fR, ";
    names += "\\fB" + Roff(option.name) + "\\fR";
    if (option.value != nullptr) names += " \\fI" + Roff(option.value) + "\\fR";
    out += names + "\n" + Roff(option.help) + ".\n";
  }
  out += ".SS Where the caller is\n";
  for (const CallerPlaceRow& row : kCallerPlaces) {
    out += ".TP\n" + Roff(row.dropFile) + "\n" + Roff(row.door) + ".\n";
  }
  return out;
}

std::string ManUserBases() {
  std::string out;
  for (const userfile::UserBaseKind& kind : userfile::UserBaseKinds()) {
    std::string form = userfile::UserBaseLineForm(kind);
    // The first blank splits the form: the word before it is bold, the rest italic. .TP takes just
    // the next line as its tag, so the rest opens the paragraph text; a form with no blank gives
    // the tag alone.
    std::size_t blank = form.find(' ');
    out += ".TP\n.B " + Roff(form.substr(0, blank));
    if (blank != std::string::npos) out += "\n.I " + Roff(form.substr(blank + 1));
    out += "\n" + Roff(UserBaseHelp(kind)) + ".\n";
  }
  return out;
}

std::string ManEnvironment() {
  std::string out = ".SH ENVIRONMENT\n";
  for (const ProgramSetting& setting : kSettings) {
    // The name stays one bold tag even where a row lists two variables, as COMSPEC, SHELL does.
    out += ".TP\n.B " + Roff(setting.name) + "\n" + Roff(setting.help) + ".\n";
  }
  return out;
}

}  // namespace door

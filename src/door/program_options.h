// What the door's command line and environment accept, as one table: the
// usage `ganvix --help` prints and the OPTIONS and ENVIRONMENT sections of the
// man page are both made from it, so the two never drift. A new option or
// setting is one row here. Constant data and pure formatting: no state.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace door {

// An argument of the door's own form, `ganvix CONFIG [/L | IRQ]`.
struct ProgramArgument {
  const char* name;  // "CONFIG"
  const char* help;
};

struct ProgramOption {
  enum Form {
    kWithConfig,  // added to the door's form: `ganvix CONFIG ... --node N`
    kAlone,       // a form of its own: `ganvix --version`
  };
  const char* name;   // "--node"
  const char* alias;  // "-h", or nullptr
  const char* value;  // the value's placeholder ("N"), or nullptr for none
  Form form;
  const char* help;
};

struct ProgramSetting {
  const char* name;  // "GANVIX_DRIVE_X"
  const char* help;
};

// One row of where the caller is: what the board writes in the drop file (or
// the sysop on the command line), and what the door does with it.
struct CallerPlaceRow {
  const char* dropFile;
  const char* door;
};

std::span<const ProgramArgument> ArgumentTable();
std::span<const CallerPlaceRow> CallerPlaceTable();
std::span<const ProgramOption> OptionTable();
std::span<const ProgramSetting> SettingTable();

// What the command line asks for before any door work: the usage, the
// version, the sysop's forms (the node list, attaching, watching), or a run of
// the door. The first of these options wins; an option's value is never read
// as one of them (`--drop --help` is a drop path).
enum class ProgramRequest { kRunDoor, kUsage, kVersion, kListNodes, kAttach, kWatch };

// The forms, one a line: "ganvix CONFIG [/L | IRQ] [--drop PATH] ...".
std::string SynopsisLines();
// The whole `--help` text, ending in a line end. guidesDir is where the
// installed guides are.
std::string UsageText(std::string_view guidesDir);
// "Ganvix 3.0", with " (commit abc123)" when the commit is known.
std::string VersionLine(std::string_view version, std::string_view commit);

// The man page's SYNOPSIS, OPTIONS (with where the caller is) and ENVIRONMENT
// sections in roff (man(7) macros), each starting with its .SH line.
std::string ManSynopsis();
std::string ManOptions();
std::string ManEnvironment();
// The user bases of configuration line 7 as tagged paragraphs, one a kind
// (userfile/user_base_kinds.def), for the man page's FILES.
std::string ManUserBases();

}  // namespace door

// The door's command line, parsed once (by main) into one record that start-up,
// the configuration reading and the sysop's forms read: `ganvix CONFIG [/L |
// IRQ] [--drop PATH] [--node N] [--rows R] [--cols C] [--headless] [--local]`, or one of the
// sysop's forms (--help, --version, --nodes, --attach NODE, --watch NODE).
// The options are the option table's; they may stand anywhere, and an option
// with a value takes it as `--opt=value` or `--opt value` alike. What is left
// are the positional arguments, numbered from 1. Pure parsing: the caller
// keeps the result.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "door/program_options.h"

namespace door {

struct CommandLine {
  // What is asked before any door work: the first of --help, --version,
  // --nodes, --attach and --watch; requestValue is --attach's or --watch's
  // NODE (empty when missing).
  ProgramRequest request = ProgramRequest::kRunDoor;
  std::string_view requestValue;
  std::vector<std::string_view> arguments;  // positional, without the program's name
  bool localLogon = false;                  // the second positional argument is /L
  bool dropGiven = false;
  std::string_view drop;  // the drop file or its directory
  bool nodeGiven = false;
  std::int32_t node = 0;     // valid only when nodeGiven and !badNode
  bool badNode = false;      // --node without a number from 1 to kHighestNode
  bool dropMissing = false;  // --drop as the last argument, without its path
  // --rows and --cols, the caller's screen (0: not given or not known);
  // badScreenSize: one of them without a number from 0 to kMostScreenSide.
  std::int32_t screenRows = 0;
  std::int32_t screenColumns = 0;
  bool badScreenSize = false;
  bool headless = false;  // --headless: no view on the standard streams' terminal
  bool local = false;     // --local: the standard streams are the sysop's terminal
};

inline constexpr std::int32_t kHighestNode = 9999;
// The largest --rows or --cols taken as a number (the door then uses the
// nearest size it draws for); more is a mistake, not a screen.
inline constexpr std::int32_t kMostScreenSide = 9999;

CommandLine ParseCommandLine(int argc, const char* const* argv);

// Whether a positional argument asks for the local logon: /L in either case.
bool NamesLocalLogon(std::string_view argument);

}  // namespace door

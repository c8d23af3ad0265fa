// The door's command line: `ganvix CONFIG [/L | IRQ] [--drop PATH] [--node N]
// [--headless] [--local]`.
// The options may stand anywhere (also as --drop=PATH, --node=N); what is left
// are the positional arguments the configuration reading and the viewer
// number from 1. Pure parsing: the caller keeps the result.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace door {

struct CommandLine {
  std::vector<std::string_view> arguments;  // positional, without the program's name
  bool dropGiven = false;
  std::string_view drop;  // the drop file or its directory
  bool nodeGiven = false;
  std::int32_t node = 0;     // valid only when nodeGiven and !badNode
  bool badNode = false;      // --node without a number from 1 to kHighestNode
  bool dropMissing = false;  // --drop as the last argument, without its path
  bool headless = false;     // --headless: no view on the standard streams' terminal
  bool local = false;        // --local: the standard streams are the sysop's terminal
};

inline constexpr std::int32_t kHighestNode = 9999;

CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace door

/*
 * Walks the arguments once and looks them up in the option table. A match sets fields by the
 * option's table name, so an alias acts the same; what matches nothing becomes positional. Bad or
 * missing values are only flagged in the record, for its reader to refuse. The record's texts are
 * views into argv, which must outlive it.
 */
#include "door/command_line.h"

#include <span>

#include "door/config.h"

namespace door {
namespace {

// The table's option that argument i is, or nullptr. An option with a value
// takes it after "=" or from the next argument (i moves past it); missing is
// set when the next argument is not there.
const ProgramOption* TakeOption(int argc, const char* const* argv, int& i, std::string_view& value,
                                bool& missing) {
  std::string_view arg = argv[i];
  for (const ProgramOption& option : OptionTable()) {
    std::string_view name = option.name;
    if (arg == name || (option.alias != nullptr && arg == option.alias)) {
      if (option.value != nullptr) {
        // The next argument is taken whatever it looks like: in "--drop --local" the path is
        // "--local".
        if (i + 1 < argc) {
          value = argv[++i];
        } else {
          missing = true;
        }
      }
      return &option;
    }
    // The test for "=" keeps --nodes from passing as --node with a value; a flag written with "="
    // matches nothing and ends up positional.
    if (option.value != nullptr && arg.size() > name.size() && arg.substr(0, name.size()) == name &&
        arg[name.size()] == '=') {
      value = arg.substr(name.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

struct RequestOption {
  std::string_view name;
  ProgramRequest request;
};
constexpr RequestOption kRequests[] = {
    {"--help", ProgramRequest::kUsage},      {"--version", ProgramRequest::kVersion},
    {"--nodes", ProgramRequest::kListNodes}, {"--attach", ProgramRequest::kAttach},
    {"--watch", ProgramRequest::kWatch},
};

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argv == nullptr) return line;
  bool requestGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view value;
    bool missing = false;
    const ProgramOption* option = TakeOption(argc, argv, i, value, missing);
    if (option == nullptr) {
      line.arguments.push_back(argv[i]);
      continue;
    }
    std::string_view name = option->name;
    if (name == "--local") {
      line.local = true;
    } else if (name == "--headless") {
      line.headless = true;
    } else if (name == "--drop") {
      line.dropGiven = true;
      line.drop = value;
      line.dropMissing = missing || value.empty();
    } else if (name == "--node") {
      line.nodeGiven = true;
      std::int32_t node = 0;
      // The last --node decides, so a good one clears the mark of an earlier bad one.
      line.badNode =
          missing || !ParseSignedDecimal(value, &node) || node < 1 || node > kHighestNode;
      line.node = line.badNode ? 0 : node;
    } else if (name == "--rows" || name == "--cols") {
      std::int32_t side = 0;
      bool bad = missing || !ParseSignedDecimal(value, &side) || side < 0 || side > kMostScreenSide;
      // Unlike badNode this mark stays, even when a later --rows or --cols is good; 0 passes as
      // not given.
      line.badScreenSize = line.badScreenSize || bad;
      (name == "--rows" ? line.screenRows : line.screenColumns) = bad ? 0 : side;
    }
    for (const RequestOption& request : kRequests) {
      // A second request is dropped, but TakeOption has already consumed its value, which
      // therefore does not become positional.
      if (requestGiven || name != request.name) continue;
      requestGiven = true;
      line.request = request.request;
      line.requestValue = value;
    }
  }
  line.localLogon = line.arguments.size() >= 2 && NamesLocalLogon(line.arguments[1]);
  return line;
}

bool NamesLocalLogon(std::string_view argument) {
  return argument.size() == 2 && argument[0] == '/' && (argument[1] == 'L' || argument[1] == 'l');
}

}  // namespace door

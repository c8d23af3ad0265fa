#include "door/command_line.h"

#include "door/config.h"

namespace door {
namespace {

// The value of an option given as "--name=value" or "--name value"; false
// when argument i is not that option. i moves past what was taken.
bool TakeOption(std::string_view name, int argc, const char* const* argv, int& i,
                std::string_view& value, bool& missing) {
  std::string_view arg = argv[i];
  if (arg.substr(0, name.size()) != name) return false;
  std::string_view rest = arg.substr(name.size());
  if (!rest.empty() && rest[0] == '=') {
    value = rest.substr(1);
    return true;
  }
  if (!rest.empty()) return false;
  if (i + 1 < argc) {
    value = argv[++i];
  } else {
    missing = true;
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argv == nullptr) return line;
  for (int i = 1; i < argc; ++i) {
    std::string_view value;
    bool missing = false;
    if (std::string_view(argv[i]) == "--local") {
      line.local = true;
    } else if (TakeOption("--drop", argc, argv, i, value, missing)) {
      line.dropGiven = true;
      line.drop = value;
      line.dropMissing = missing || value.empty();
    } else if (TakeOption("--node", argc, argv, i, value, missing)) {
      line.nodeGiven = true;
      std::int32_t node = 0;
      line.badNode =
          missing || !ParseSignedDecimal(value, &node) || node < 1 || node > kHighestNode;
      line.node = line.badNode ? 0 : node;
    } else if (std::string_view(argv[i]) == "--headless") {
      line.headless = true;
    } else {
      line.arguments.push_back(argv[i]);
    }
  }
  return line;
}

}  // namespace door

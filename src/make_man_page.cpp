// Writes the man page: the hand-written template with its @SYNOPSIS@,
// @OPTIONS@ and @ENVIRONMENT@ lines replaced by the sections made from the
// door's table of options and settings, @USER_BASES@ by the table of user bases, @VERSION@ by the
// version and
// @DOC_DIR@ by where the guides are installed.
//
//   make_man_page TEMPLATE OUTPUT VERSION DOC_DIR
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "door/program_options.h"

namespace {

std::string ReplaceAll(std::string text, const std::string& mark, const std::string& with) {
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + with.size())) {
    text.replace(at, mark.size(), with);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_man_page TEMPLATE OUTPUT VERSION DOC_DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "make_man_page: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string page = text.str();
  page = ReplaceAll(page, "@SYNOPSIS@\n", door::ManSynopsis());
  page = ReplaceAll(page, "@OPTIONS@\n", door::ManOptions());
  page = ReplaceAll(page, "@ENVIRONMENT@\n", door::ManEnvironment());
  page = ReplaceAll(page, "@USER_BASES@\n", door::ManUserBases());
  page = ReplaceAll(page, "@VERSION@", argv[3]);
  page = ReplaceAll(page, "@DOC_DIR@", argv[4]);
  if (page.find('@') != std::string::npos) {
    std::fprintf(stderr, "make_man_page: a mark of %s was not filled in\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << page;
  return out ? 0 : 1;
}

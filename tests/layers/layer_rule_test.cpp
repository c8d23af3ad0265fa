// The layer rule, read from the sources: every `#include "room/..."` in
// src/<room>/ must name its own room or one the table below lets it use. The
// stand-in's rooms (host, pc, console, attach) and text include nothing of the
// door; the door's rooms call downward in the order userfile, door, comm,
// session, app, except the few calls named in kNamedUpwardCalls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::set<std::string> kStandIn = {"host", "pc", "console", "attach", "text"};

// The rooms each room may include besides its own. A folder of src/ that is
// missing here is an error, so a new room is placed in the order at once.
std::map<std::string, std::set<std::string>> AllowedRooms() {
  std::set<std::string> standIn = kStandIn;
  std::set<std::string> userfile = standIn;
  std::set<std::string> door = userfile;
  door.insert("userfile");
  std::set<std::string> comm = door;
  comm.insert("door");
  std::set<std::string> session = comm;
  session.insert("comm");
  std::set<std::string> app = session;
  app.insert("session");
  return {
      {"text", {}},
      {"host", {"text"}},
      {"pc", {"host", "text"}},
      {"console", {"host", "text"}},
      {"attach", {"console", "host", "text"}},
      {"userfile", userfile},
      {"door", door},
      {"comm", comm},
      {"session", session},
      {"app", app},
  };
}

// The calls against the order that the door's own rules make, each named in
// the including file's opening comment: file (below src/), header included.
const std::set<std::pair<std::string, std::string>> kNamedUpwardCalls = {
    // Start-up opens the port, finds the multitasker and sets the colours;
    // it draws the status area, takes the limits and the logon minutes, and
    // keeps the screen copies' video segment.
    {"door/door_startup.cpp", "comm/door_output.h"},
    {"door/door_startup.cpp", "comm/multitasker.h"},
    {"door/door_startup.cpp", "comm/uart_driver.h"},
    {"door/door_startup.cpp", "session/input.h"},
    {"door/door_startup.cpp", "session/screen_copy.h"},
    {"door/door_startup.cpp", "session/session_clock.h"},
    {"door/door_startup.cpp", "session/status_line.h"},
    // Clearing the screen redraws the status area.
    {"comm/door_output.cpp", "session/status_line.h"},
    // A byte held up by the caller lets session control act once a tick.
    {"comm/uart_driver.cpp", "session/input.h"},
};

struct Findings {
  std::vector<std::string> violations;
  std::set<std::pair<std::string, std::string>> namedCallsSeen;
  int filesRead = 0;
};

// Reads every .h and .cpp below root (a copy of src/): files right in root
// (main.cpp and the like) build the program and may include anything.
Findings ReadIncludes(const fs::path& root,
                      const std::set<std::pair<std::string, std::string>>& namedCalls) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"(([a-z0-9_]+)/[^"]+)")re");
  const std::map<std::string, std::set<std::string>> allowed = AllowedRooms();
  Findings found;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::string relative = fs::relative(file, root).generic_string();
    std::size_t slash = relative.find('/');
    if (slash == std::string::npos) continue;
    std::string room = relative.substr(0, slash);
    ++found.filesRead;
    auto rule = allowed.find(room);
    if (rule == allowed.end()) {
      found.violations.push_back(relative + ": room \"" + room + "\" is not in the layer table");
      continue;
    }
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, kInclude)) continue;
      std::string header = m[1];
      std::string target = m[2];
      if (target == room || rule->second.count(target) > 0) continue;
      if (namedCalls.count({relative, header}) > 0) {
        found.namedCallsSeen.insert({relative, header});
        continue;
      }
      found.violations.push_back(relative + " includes " + header + ": " + room + " may not use " +
                                 target);
    }
  }
  return found;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(LayerRuleTest, EveryIncludeOfTheSourcesRunsDownwardOrIsANamedCall) {
  Findings found = ReadIncludes(GANVIX_SOURCE_DIR, kNamedUpwardCalls);
  EXPECT_GT(found.filesRead, 100) << "the sources were not found at " << GANVIX_SOURCE_DIR;
  EXPECT_TRUE(found.violations.empty()) << Joined(found.violations);
  // A named call that has gone leaves its row behind: the table says no more
  // than the code does.
  for (const auto& call : kNamedUpwardCalls) {
    EXPECT_EQ(found.namedCallsSeen.count(call), 1u)
        << call.first << " no longer includes " << call.second << ": remove the row";
  }
}

// A small tree shows the reading catches what it is for.
TEST(LayerRuleTest, UpwardIncludesAreFoundWithTheirFileAndRooms) {
  testing_support::TempDir dir;
  dir.Write("src/host/signals_posix.cpp",
            "#include \"host/signals.h\"\n"
            "#include \"text/cp437.h\"\n"
            "  #  include \"console/console.h\"\n");
  dir.Write("src/pc/machine.cpp", "#include \"attach/attach_server.h\"\n");
  dir.Write("src/text/cp437.cpp", "#include <string>\n#include \"host/halt.h\"\n");
  dir.Write("src/console/console.cpp", "// #include \"pc/machine.h\" in a comment is no include\n");
  dir.Write("src/userfile/users_file.cpp", "#include \"door/config.h\"\n");
  dir.Write("src/comm/door_output.cpp", "#include \"session/status_line.h\"\n");
  dir.Write("src/comm/uart_driver.cpp", "#include \"session/status_line.h\"\n");
  dir.Write("src/app/viewer.cpp", "#include \"session/input.h\"\n#include \"pc/machine.h\"\n");
  dir.Write("src/main.cpp", "#include \"app/viewer.h\"\n");
  dir.Write("src/newroom/thing.cpp", "#include \"host/halt.h\"\n");

  Findings found = ReadIncludes(dir.At("src"), {{"comm/door_output.cpp", "session/status_line.h"}});
  EXPECT_EQ(Joined(found.violations),
            "comm/uart_driver.cpp includes session/status_line.h: comm may not use session\n"
            "host/signals_posix.cpp includes console/console.h: host may not use console\n"
            "newroom/thing.cpp: room \"newroom\" is not in the layer table\n"
            "pc/machine.cpp includes attach/attach_server.h: pc may not use attach\n"
            "text/cp437.cpp includes host/halt.h: text may not use host\n"
            "userfile/users_file.cpp includes door/config.h: userfile may not use door\n");
  EXPECT_EQ(found.namedCallsSeen.size(), 1u);
}

}  // namespace

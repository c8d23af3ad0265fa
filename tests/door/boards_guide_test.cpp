// The board guide (docs/boards.md) is pasted as it stands: every configuration
// file it shows is a file the door reads, with the effect its notes describe,
// and every option and setting it names is one the door knows. A note written
// into an example, or an option the door does not have, fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/config.h"
#include "door/door.h"
#include "door/door_test_support.h"
#include "door/drop_files.h"
#include "door/program_options.h"
#include "support/temp_dir.h"
#include "userfile/user_base.h"

namespace door {
namespace {

using door_test::CrLfLines;
using door_test::DoorTest;
using door_test::RunCapturingHalt;

std::string GuideText() {
  std::filesystem::path guide =
      std::filesystem::path(__FILE__).parent_path().parent_path() / ".." / "docs" / "boards.md";
  std::ifstream in(guide, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << guide;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of every code block, fenced or indented by four blanks, in order.
std::vector<std::vector<std::string>> CodeBlocks(const std::string& text) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream in(text);
  std::string line;
  bool fenced = false;
  bool indented = false;
  std::string previous;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!indented && line.rfind("```", 0) == 0) {
      fenced = !fenced;
      if (fenced) blocks.emplace_back();
    } else if (fenced) {
      blocks.back().push_back(line);
    } else if (line.rfind("    ", 0) == 0 && (indented || previous.empty())) {
      if (!indented) blocks.emplace_back();
      indented = true;
      blocks.back().push_back(line.substr(4));
    } else if (indented && line.empty()) {
      blocks.back().push_back(line);  // a blank line inside the block, or after it
    } else {
      indented = false;
    }
    previous = line;
  }
  EXPECT_FALSE(fenced) << "a code block is not closed";
  for (std::vector<std::string>& block : blocks) {
    while (!block.empty() && block.back().empty()) block.pop_back();
  }
  return blocks;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The blocks that are door configuration files: their first line names a
// board type.
std::vector<std::vector<std::string>> ConfigurationBlocks() {
  std::vector<std::vector<std::string>> found;
  for (const std::vector<std::string>& block : CodeBlocks(GuideText())) {
    if (block.empty()) continue;
    for (const DropFileType& type : DropFileTypes()) {
      if (Upper(block.front()) == type.keyword) {
        found.push_back(block);
        break;
      }
    }
  }
  return found;
}

// A drop file of each type the guide's examples use, for one remote caller,
// and the board's name it gives (none for DOOR.SYS).
struct DropFixture {
  const char* file;
  std::string bytes;
  const char* boardName;
  const char* callerName;
};

const std::map<std::string, DropFixture>& DropFixtures() {
  static const std::map<std::string, DropFixture> fixtures = {
      {"DOOR32",
       {"door32.sys",
        CrLfLines({"2", "-1", "115200", "Guide Board 1.0", "1", "Ann Caller", "ann", "30", "60",
                   "1", "1"}),
        "Guide Board 1.0", "Ann Caller"}},
      {"GAP",
       {"DOOR.SYS", CrLfLines({"COM1:", "57600", "8",          "1",        "57600", "Y", "Y",
                               "Y",     "Y",     "Ann Caller", "Anywhere", "",      "",  "",
                               "30",    "5",     "01/01/27",   "3600",     "60",    "GR"}),
        "", "Ann Caller"}},
      {"BBSDEV",
       {"BBSDEV.DRP",
        CrLfLines({"1.0", "stdio", "", "Ann Caller", "1", "80", "25", "Y", "N", "", "", "IBM437",
                   "en-US", "ENiGMA 0.5.1", "Guide Board", "sysop", "30", "1", "N"}),
        "Guide Board", "Ann Caller"}},
      {"RBBS",
       {"DORINFO1.DEF",
        CrLfLines({"Guide Board", "SYS", "OP", "COM1", "57600 BAUD,N,8,1", "0", "ANN", "CALLER",
                   "Anywhere", "1", "30", "60"}),
        "Guide Board", "ANN CALLER"}},
  };
  return fixtures;
}

class BoardsGuideTest : public DoorTest {
 protected:
  ~BoardsGuideTest() override { userfile::UserBaseInUse().inUse.reset(); }
};

TEST_F(BoardsGuideTest, EveryConfigurationExampleIsAFileTheDoorReads) {
  const std::vector<std::vector<std::string>> blocks = ConfigurationBlocks();
  ASSERT_FALSE(blocks.empty()) << "docs/boards.md shows no configuration file";
  for (const std::vector<std::string>& block : blocks) {
    std::string joined;
    for (const std::string& line : block) joined += line + "\n";
    SCOPED_TRACE(joined);
    door::Current().session = door::DoorSession{};
    userfile::UserBaseInUse().inUse.reset();
    // What Synchronet gives every door it starts, for SYNCHRONET alone.
    testing_support::ScopedEnv sbbsData("SBBSDATA", "/sbbs/data/");

    // Only seven lines are read and none is trimmed: a longer block or a
    // line that ends in a blank holds something that is not the file.
    EXPECT_LE(block.size(), 7u);
    for (const std::string& line : block) {
      EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
    }

    auto fixture = DropFixtures().find(Upper(block.front()));
    ASSERT_NE(fixture, DropFixtures().end())
        << "no drop file in this test for board type " << block.front();
    WriteFile("guide.cfg", joined);
    WriteFile(std::string("drop/") + fixture->second.file, fixture->second.bytes);
    std::string drop = std::string("C:\\drop\\") + fixture->second.file;
    std::vector<const char*> argv = {"ganvix",     "C:\\guide.cfg", "--drop",
                                     drop.c_str(), "--node",        "1"};
    auto outcome = RunCapturingHalt(
        [&argv] { ReadDoorConfig(ParseCommandLine(static_cast<int>(argv.size()), argv.data())); });

    ASSERT_FALSE(outcome.halted) << outcome.stderrText;
    EXPECT_EQ(outcome.stderrText, "");
    EXPECT_EQ(door::Current().session.userName, fixture->second.callerName);
    const std::string line3 = block.size() >= 3 ? block[2] : "";
    EXPECT_EQ(door::Current().session.bbsName, line3.empty() ? fixture->second.boardName : line3);
    EXPECT_EQ(door::Current().session.lockedRate, 0) << "a telnet board locks no serial port";
    // Only TriBBS's and WWIV's records carry a state of their own.
    const std::string line7 = Upper(block.size() >= 7 ? block[6] : "");
    EXPECT_EQ(userfile::Users().HasStates(),
              line7.empty() || line7.rfind("TRIBBS", 0) == 0 || line7.rfind("WWIV", 0) == 0)
        << "line 7 chose another user base than it names";
  }
}

// An option or setting named in a pasted command line or door entry must be
// one the door has; --help and the man page are made from the same table.
TEST(BoardsGuideNamesTest, EveryOptionAndSettingItNamesIsTheDoors) {
  std::set<std::string> options;
  for (const ProgramOption& option : OptionTable()) {
    options.insert(option.name);
    if (option.alias != nullptr) options.insert(option.alias);
  }
  std::set<std::string> settings;
  for (const ProgramSetting& setting : SettingTable()) {
    std::string names = setting.name;
    std::regex name("[A-Z_]+[A-Za-z_]*");
    for (auto it = std::sregex_iterator(names.begin(), names.end(), name);
         it != std::sregex_iterator(); ++it) {
      settings.insert(it->str());
    }
  }

  const std::string guide = GuideText();
  // An option stands after a blank, a quote, a backquote or a bracket, never
  // inside a word (the start-up message "configuration--invalid").
  const std::regex option("(^|[\\s\"`(\\[])(--[a-z][a-z-]*)");
  int seen = 0;
  for (auto it = std::sregex_iterator(guide.begin(), guide.end(), option);
       it != std::sregex_iterator(); ++it, ++seen) {
    EXPECT_TRUE(options.count((*it)[2].str()) == 1) << (*it)[2].str() << " is no option";
  }
  EXPECT_GT(seen, 0);

  const std::regex setting("GANVIX_[A-Za-z0-9_]+");
  for (auto it = std::sregex_iterator(guide.begin(), guide.end(), setting);
       it != std::sregex_iterator(); ++it) {
    std::string name = it->str();
    name = std::regex_replace(name, std::regex("^GANVIX_COM[1-4]$"), "GANVIX_COMn");
    name = std::regex_replace(name, std::regex("^GANVIX_DRIVE_[A-Z]$"), "GANVIX_DRIVE_X");
    EXPECT_TRUE(settings.count(name) == 1) << it->str() << " is no setting";
  }
}

}  // namespace
}  // namespace door

// Configuration line 7 read against the table of user bases: the rows on
// main, and a table of the test's own for the rules no row on main uses yet
// (a path that may be left out, for the reader to find).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "userfile/user_base.h"

namespace {

using testing_support::ScopedEnv;
using userfile::UserBaseLine;
using userfile::UserBasePath;

std::unique_ptr<userfile::UserBase> MakeNothing(const text::Text&) { return nullptr; }

constexpr userfile::UserBaseKind kTestKinds[] = {
    {"ALONE", UserBasePath::kNoPath, "", MakeNothing, "", "", "no path"},
    {"NEEDS", UserBasePath::kPath, "", MakeNothing, "", "", "a path"},
    {"MAYBE", UserBasePath::kOptionalPath, "GANVIX_TEST_BASE_DIR", MakeNothing, "", "", "either"},
};

TEST(UserBaseLineTest, KeywordsPathsAndTheSettingOfAPathLeftOut) {
  struct Case {
    std::string line;
    const char* setting;  // GANVIX_TEST_BASE_DIR, or nullptr for unset
    const char* keyword;  // nullptr: no kind
    std::string path;
    UserBaseLine::Fault fault;
  } cases[] = {
      {"alone", nullptr, "ALONE", "", UserBaseLine::kNone},
      {"Alone \t ", nullptr, "ALONE", "", UserBaseLine::kNone},
      {"ALONE C:\\X", nullptr, nullptr, "", UserBaseLine::kNoKind},
      {"needs  C:\\DB\\USERS ", nullptr, "NEEDS", "C:\\DB\\USERS", UserBaseLine::kNone},
      {"needs\t/srv/users", nullptr, "NEEDS", "/srv/users", UserBaseLine::kNone},
      {"NEEDS", nullptr, nullptr, "", UserBaseLine::kNoKind},
      {"NEEDS   ", nullptr, nullptr, "", UserBaseLine::kNoKind},
      {" NEEDS C:\\X", nullptr, nullptr, "", UserBaseLine::kNoKind},
      {"NEEDSX C:\\X", nullptr, nullptr, "", UserBaseLine::kNoKind},
      // A path left out is the reader's to find, from its setting.
      {"maybe /sbbs/user", "/elsewhere", "MAYBE", "/sbbs/user", UserBaseLine::kNone},
      {"MAYBE", "/sbbs/data/", "MAYBE", "", UserBaseLine::kNone},
      {"MAYBE  ", nullptr, "MAYBE", "", UserBaseLine::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScopedEnv setting("GANVIX_TEST_BASE_DIR", c.setting);
    UserBaseLine parsed = userfile::ParseUserBaseLine(text::Text(c.line), kTestKinds);
    EXPECT_EQ(parsed.fault, c.fault);
    if (c.keyword == nullptr) {
      EXPECT_EQ(parsed.kind, nullptr);
      continue;
    }
    ASSERT_NE(parsed.kind, nullptr);
    EXPECT_EQ(parsed.kind->keyword, c.keyword);
    if (c.fault == UserBaseLine::kNone) {
      EXPECT_EQ(parsed.path.view(), c.path);
    }
  }
}

TEST(UserBaseLineTest, TheRowsOnMain) {
  // An empty line is TriBBS's file, and each row's keyword is found in any case.
  UserBaseLine empty = userfile::ParseUserBaseLine(text::Text());
  ASSERT_NE(empty.kind, nullptr);
  EXPECT_EQ(empty.kind->keyword, "TRIBBS");
  std::set<std::string_view> keywords;
  for (const userfile::UserBaseKind& kind : userfile::UserBaseKinds()) {
    SCOPED_TRACE(kind.keyword);
    EXPECT_TRUE(keywords.insert(kind.keyword).second) << "two rows of one keyword";
    EXPECT_EQ(userfile::FindUserBaseKind(kind.keyword), &kind);
    EXPECT_FALSE(kind.help.empty());
    EXPECT_EQ(kind.pathSetting.empty(), kind.path != UserBasePath::kOptionalPath);
    std::string line = std::string(kind.keyword);
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (kind.path != UserBasePath::kNoPath) line += " C:\\BOARD\\USERS";
    UserBaseLine parsed = userfile::ParseUserBaseLine(text::Text(line));
    EXPECT_EQ(parsed.kind, &kind);
    EXPECT_EQ(parsed.fault, UserBaseLine::kNone);
  }
  EXPECT_EQ(userfile::UserBaseLineForm(*userfile::FindUserBaseKind("TRIBBS")), "TRIBBS");
  EXPECT_EQ(userfile::UserBaseLineForm(*userfile::FindUserBaseKind("ENIGMA")), "ENIGMA path");
  EXPECT_EQ(userfile::UserBaseLineForm(kTestKinds[2]), "MAYBE [path]");
}

// The board software a drop file names, against the rows' board names: the
// name in any letter case at the start, then nothing or a byte that is no
// letter or digit.
TEST(UserBaseLineTest, TheBoardSoftwareNamesItsUserBase) {
  struct Case {
    const char* software;
    const char* keyword;  // nullptr: no row
    const char* name;
  };
  const Case cases[] = {
      {"Synchronet BBS for Linux  Version 3.20", "SYNCHRONET", "Synchronet"},
      {"  synchronet", "SYNCHRONET", "Synchronet"},
      {"WWIV 5.7", "WWIV", "WWIV"},
      {"Mystic BBS v1.12 A48", "MYSTIC", "Mystic"},
      {"Mystic/Linux", "MYSTIC", "Mystic"},
      {"SynchronetX", nullptr, ""},
      {"The Mystic Tavern", nullptr, ""},
      {"WWI", nullptr, ""},
      {"ENiGMA\xAB BBS 0.5.1", nullptr, ""},
      {"", nullptr, ""},
      {"   ", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.software);
    std::string_view name;
    const userfile::UserBaseKind* kind = userfile::UserBaseOfBoard(c.software, &name);
    if (c.keyword == nullptr) {
      EXPECT_EQ(kind, nullptr);
      continue;
    }
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->keyword, c.keyword);
    EXPECT_EQ(name, c.name);
  }
  // Several names of one board, "|" between them.
  constexpr userfile::UserBaseKind kNamed[] = {
      {"ONE", UserBasePath::kNoPath, "", MakeNothing, "First|Second", "", "named twice"},
  };
  std::string_view name;
  EXPECT_EQ(userfile::UserBaseOfBoard("second 2.0", &name, kNamed), &kNamed[0]);
  EXPECT_EQ(name, "Second");
  EXPECT_EQ(userfile::UserBaseOfBoard("Firsts", &name, kNamed), nullptr);
}

}  // namespace

namespace {

// The guide's table of line 7 has a row for every kind, as the line is
// written, and no row for a kind the door does not have.
TEST(UserBaseGuideTest, TheGuidesTableIsTheTableOfKinds) {
  std::filesystem::path guide =
      std::filesystem::path(__FILE__).parent_path().parent_path() / ".." / "docs" / "user-bases.md";
  std::ifstream in(guide);
  ASSERT_TRUE(in) << guide;
  std::string line;
  std::set<std::string> rows;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.starts_with("| line 7 |")) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (!line.starts_with("|")) break;
    if (line.starts_with("| `")) rows.insert(line.substr(3, line.find('`', 3) - 3));
  }
  std::set<std::string> forms;
  for (const userfile::UserBaseKind& kind : userfile::UserBaseKinds())
    forms.insert(userfile::UserBaseLineForm(kind));
  EXPECT_EQ(rows, forms);
}

}  // namespace

/*
 * Checks the program's command line and the texts that describe it. ParseCommandLine splits the
 * arguments into a request, option values and positional arguments; the tests give it made-up
 * argument lists and compare the fields it returns. The usage text and the man page sections are
 * checked against the tables of arguments, options, settings, caller places and user bases, so a
 * row added to a table must show up in the texts. One test ties the two halves together by passing
 * the options of the door's own form from the table to the parser.
 */
#include "door/program_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "userfile/user_base.h"

namespace door {
namespace {

// Builds an argument list like the one main gets, with the program's name first. It copies
// pointers and not text, so the strings must outlive the result. No null pointer closes the list,
// so the parser has to go by the count it is given.
std::vector<const char*> Argv(std::initializer_list<const char*> args) {
  std::vector<const char*> argv{"ganvix"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// For tests that look at the request alone. It is returned by value, so argv may go away with this
// call.
ProgramRequest RequestOf(std::initializer_list<const char*> args) {
  std::vector<const char*> argv = Argv(args);
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data()).request;
}

// The usage text with each fold undone: a line break and the indent after it
// become one blank, so a help text reads whole.
std::string Unfolded(const std::string& usage) {
  std::string unfolded;
  for (std::size_t i = 0; i < usage.size(); ++i) {
    // A break at the very end, or before a line that is not indented, is a real one and stays;
    // blank lines therefore survive too.
    if (usage[i] != '\n' || i + 1 == usage.size() || usage[i + 1] != ' ') {
      unfolded += usage[i];
      continue;
    }
    while (i + 1 < usage.size() && usage[i + 1] == ' ') ++i;
    // The loop above stops on the last blank of the indent, so the whole fold gives one blank: "up
    // to", a break, six blanks and "here" become "up to here".
    unfolded += ' ';
  }
  return unfolded;
}

// An option that takes a value swallows the next argument whatever it looks like, so --help after
// --drop is a path and the door still runs.
TEST(ProgramOptionsTest, HelpAndVersionAreFoundAnywhereButInAnOptionsValue) {
  struct Case {
    const char* name;
    // The braces in the table below keep each list's array alive as long as the table itself, so
    // the lists can be read in the loop.
    std::initializer_list<const char*> args;
    ProgramRequest expected;
  };
  // Where two requests are given, the first one decides: --version before --help prints the
  // version. Names must match whole and in small letters, so --helpme and -H are no requests.
  const Case cases[] = {
      {"no argument", {}, ProgramRequest::kRunDoor},
      {"--help", {"--help"}, ProgramRequest::kUsage},
      {"-h", {"-h"}, ProgramRequest::kUsage},
      {"--version", {"--version"}, ProgramRequest::kVersion},
      {"after the configuration", {"C:\\GANVIX.CFG", "/L", "--help"}, ProgramRequest::kUsage},
      {"the first one wins", {"--version", "--help"}, ProgramRequest::kVersion},
      {"a drop path named --help",
       {"C:\\GANVIX.CFG", "--drop", "--help"},
       ProgramRequest::kRunDoor},
      {"a node named --version",
       {"--node", "--version", "C:\\GANVIX.CFG"},
       ProgramRequest::kRunDoor},
      {"as --drop=", {"--drop=--help"}, ProgramRequest::kRunDoor},
      {"not a prefix", {"--helpme", "-hx", "--versions"}, ProgramRequest::kRunDoor},
      {"letter case counts", {"--HELP", "-H"}, ProgramRequest::kRunDoor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RequestOf(c.args), c.expected);
  }
}

TEST(ProgramOptionsTest, TheSysopsFormsAreFoundWithTheirNode) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> args;
    ProgramRequest expected;
    // The node as text, since it may be a number or a form such as pid42. It is empty both for
    // --attach= and for --attach with nothing after it, so the parser's result does not tell the
    // two apart.
    std::string_view value;
  };
  const Case cases[] = {
      {"--nodes", {"--nodes"}, ProgramRequest::kListNodes, ""},
      {"--attach", {"--attach", "3"}, ProgramRequest::kAttach, "3"},
      {"--watch", {"--watch", "pid42"}, ProgramRequest::kWatch, "pid42"},
      {"--attach=", {"--attach=3"}, ProgramRequest::kAttach, "3"},
      {"--watch=", {"--watch=pid42"}, ProgramRequest::kWatch, "pid42"},
      {"an empty --attach=", {"--attach="}, ProgramRequest::kAttach, ""},
      {"a node named --help", {"--attach", "--help"}, ProgramRequest::kAttach, "--help"},
      {"no node", {"--attach"}, ProgramRequest::kAttach, ""},
      {"the first one wins", {"--help", "--attach", "3"}, ProgramRequest::kUsage, ""},
      {"a drop path named --nodes",
       {"C:\\GANVIX.CFG", "--drop", "--nodes"},
       ProgramRequest::kRunDoor,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv = Argv(c.args);
    CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.request, c.expected);
    EXPECT_EQ(line.requestValue, c.value);
  }
}

// The two spellings must give the same result, and neither may leave the option or its value among
// the positional arguments.
TEST(ProgramOptionsTest, EveryOptionWithAValueTakesItAfterEqualsOrAsTheNextArgument) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> args;
    std::string_view drop;
    std::int32_t node;
    // How many arguments are left once options and their values are taken out: --node 7 C.CFG /L
    // leaves 2, while --dropped and --node7 match no option and stay, which makes 3 with C.CFG.
    std::size_t positional;
  };
  const Case cases[] = {
      {"--drop P", {"C.CFG", "--drop", "/bbs/DOOR.SYS"}, "/bbs/DOOR.SYS", 0, 1},
      {"--drop=P", {"C.CFG", "--drop=/bbs/DOOR.SYS"}, "/bbs/DOOR.SYS", 0, 1},
      {"--node N", {"--node", "7", "C.CFG", "/L"}, "", 7, 2},
      {"--node=N", {"--node=7", "C.CFG", "/L"}, "", 7, 2},
      {"a value that looks like an option", {"C.CFG", "--drop=--node=3"}, "--node=3", 0, 1},
      {"no prefix match", {"C.CFG", "--dropped", "--node7"}, "", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv = Argv(c.args);
    CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.request, ProgramRequest::kRunDoor);
    // For --drop=--node=3 the value is all that follows the first equals sign, so drop is
    // "--node=3" and node stays 0.
    EXPECT_EQ(line.drop, c.drop);
    EXPECT_EQ(line.node, c.node);
    EXPECT_FALSE(line.badNode);
    EXPECT_EQ(line.arguments.size(), c.positional);
  }
}

// A size is a whole number from 0 to 9999, where 0 means not known. The parser does not judge
// whether the door can draw that size, so 9999 is accepted.
TEST(ProgramOptionsTest, RowsAndColsTakeTheCallersScreenAsWholeNumbers) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> args;
    std::int32_t rows;
    std::int32_t columns;
    // Once set, the flag stays set: --rows x and then --rows 30 gives 30 rows, but the command
    // line still counts as bad.
    bool bad;
  };
  const Case cases[] = {
      {"both", {"C.CFG", "--rows", "50", "--cols", "132"}, 50, 132, false},
      {"after equals", {"C.CFG", "--rows=24", "--cols=80"}, 24, 80, false},
      {"rows alone", {"--rows", "37", "C.CFG"}, 37, 0, false},
      {"0: not known", {"C.CFG", "--rows", "0", "--cols", "0"}, 0, 0, false},
      {"out of the drawn range is still a number", {"C.CFG", "--rows", "9999"}, 9999, 0, false},
      {"the last one given", {"C.CFG", "--rows", "30", "--rows", "40"}, 40, 0, false},
      {"negative", {"C.CFG", "--rows", "-1"}, 0, 0, true},
      {"too large", {"C.CFG", "--cols=10000"}, 0, 0, true},
      {"not a number", {"C.CFG", "--rows", "25x"}, 0, 0, true},
      {"empty", {"C.CFG", "--cols="}, 0, 0, true},
      {"missing", {"C.CFG", "--rows"}, 0, 0, true},
      {"a bad one stays bad", {"C.CFG", "--rows", "x", "--rows", "30"}, 30, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv = Argv(c.args);
    CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.screenRows, c.rows);
    EXPECT_EQ(line.screenColumns, c.columns);
    EXPECT_EQ(line.badScreenSize, c.bad);
    // The configuration is the one argument left even in the bad cases, so a wrong value such as
    // 25x is used up and not taken for a positional argument.
    EXPECT_EQ(line.arguments.size(), 1u);
  }
}

// The position is counted after the options are taken out: in --local C.CFG /L the /L is second
// and counts, in C.CFG 5 /L it is third and does not. Either letter case will do, but /LL is
// something else.
TEST(ProgramOptionsTest, SlashLIsTheLocalLogonOnlyAsTheSecondArgument) {
  struct Case {
    std::initializer_list<const char*> args;
    bool localLogon;
  };
  const Case cases[] = {
      {{"C.CFG", "/L"}, true},  {{"C.CFG", "/l"}, true},   {{"--local", "C.CFG", "/L"}, true},
      {{"/L", "C.CFG"}, false}, {{"C.CFG", "/LL"}, false}, {{"C.CFG", "5", "/L"}, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = Argv(c.args);
    // The failure message prints argv[1] and argv[2], so a new row needs at least two arguments.
    EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data()).localLogon, c.localLogon)
        << argv[1] << " " << argv[2];
  }
}

TEST(ProgramOptionsTest, TheDoorsParserTakesEveryOptionOfTheDoorsForm) {
  // The table and the parser are two lists: an option the usage promises must
  // be taken by the parser, not left as a positional argument.
  for (const ProgramOption& option : OptionTable()) {
    // Forms such as --nodes or --attach stand on their own without a configuration, so they do not
    // belong in this check.
    if (option.form != ProgramOption::kWithConfig) continue;
    SCOPED_TRACE(option.name);
    std::vector<const char*> argv = Argv({"C:\\GANVIX.CFG", option.name});
    // The value 2 is valid as a node, a size or a path. If the parser did not know the option, its
    // name and the 2 would be left over as further arguments.
    if (option.value != nullptr) argv.push_back("2");
    CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    // Stops here on a mismatch, because the next line reads the first element.
    ASSERT_EQ(line.arguments.size(), 1u);
    EXPECT_EQ(line.arguments[0], "C:\\GANVIX.CFG");
  }
}

TEST(ProgramOptionsTest, UsageNamesEveryRowInLinesThatFitATerminal) {
  std::string usage = UsageText("/usr/share/doc/ganvix");
  // The synopsis is the part up to the first blank line. The door's form is too long for one line
  // and goes on under its first argument.
  EXPECT_EQ(usage.substr(0, usage.find("\n\n")),
            "Usage:\n  ganvix CONFIG [/L | IRQ] [--drop PATH] [--node N] [--rows R] [--cols C]\n"
            "         [--headless] [--local]\n"
            "  ganvix --nodes\n  ganvix --attach NODE\n  ganvix --watch NODE\n"
            "  ganvix -h | --help\n  ganvix --version");
  // Calling back() on an empty string is undefined, so the test must stop before that.
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(usage.back(), '\n');
  std::istringstream lines(usage);
  std::string line;
  while (std::getline(lines, line)) {
    // 79 keeps a line clear of the last column of an 80-column terminal.
    EXPECT_LE(line.size(), 79u) << line;
    // The test for an empty line has to come first, since back() needs at least one character.
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing blank: " << line;
  }
  // The start of a row is looked for in the folded text, because Unfolded would join the rows as
  // well. The break, two blanks and the blank after the name make sure that it is a row and not a
  // mention inside some help text.
  for (const ProgramArgument& argument : ArgumentTable()) {
    EXPECT_NE(usage.find(std::string("\n  ") + argument.name + " "), std::string::npos)
        << argument.name;
  }
  // Each help text whole, once its folds are undone.
  std::string unfolded = Unfolded(usage);
  for (const ProgramOption& option : OptionTable()) {
    EXPECT_NE(usage.find(option.name), std::string::npos) << option.name;
    // Help texts may be folded anywhere, so they are compared with the folds undone.
    EXPECT_NE(unfolded.find(option.help), std::string::npos) << option.name;
  }
  for (const ProgramSetting& setting : SettingTable()) {
    EXPECT_NE(usage.find(std::string("\n  ") + setting.name + " "), std::string::npos)
        << setting.name;
    EXPECT_NE(unfolded.find(setting.help), std::string::npos) << setting.name;
  }
  // Where the caller is: one table, each row's two sides whole.
  for (const CallerPlaceRow& row : CallerPlaceTable()) {
    EXPECT_NE(unfolded.find(std::string("- ") + row.dropFile + " -> " + row.door),
              std::string::npos)
        << row.dropFile;
  }
  // The documentation directory is passed in by the caller and must appear in the text as given.
  EXPECT_NE(usage.find("/usr/share/doc/ganvix"), std::string::npos);
}

// The same forms as in the usage text, but one line for each however long, and with no indent.
TEST(ProgramOptionsTest, SynopsisHasTheDoorsFormThenEachFormOfItsOwn) {
  EXPECT_EQ(SynopsisLines(),
            "ganvix CONFIG [/L | IRQ] [--drop PATH] [--node N] [--rows R] [--cols C] [--headless] "
            "[--local]\n"
            "ganvix --nodes\n"
            "ganvix --attach NODE\n"
            "ganvix --watch NODE\n"
            "ganvix -h | --help\n"
            "ganvix --version\n");
}

TEST(ProgramOptionsTest, VersionLineNamesTheCommitWhenKnown) {
  // An empty commit leaves out the brackets too, not just the hash inside them.
  EXPECT_EQ(VersionLine("3.0", ""), "Ganvix 3.0");
  EXPECT_EQ(VersionLine("3.0", "0123456789ab"), "Ganvix 3.0 (commit 0123456789ab)");
}

TEST(ProgramOptionsTest, ManSectionsAreRoffWithEveryRowEscaped) {
  std::string options = ManOptions();
  // 18 is the length of the expected start: 12 characters for the heading line, 4 for .TP and 2
  // for .B.
  EXPECT_EQ(options.substr(0, 18), ".SH OPTIONS\n.TP\n.B");
  // A backslash would start a roff escape, a hyphen may break or turn into a
  // dash: both are written as roff wants them.
  EXPECT_NE(options.find("C:\\eDOORS\\eGANVIX.CFG"), std::string::npos);
  // Names are set in bold with the comma between them in roman, and a value such as N is set in
  // italics.
  EXPECT_NE(options.find("\\fB\\-h\\fR, \\fB\\-\\-help\\fR"), std::string::npos);
  EXPECT_NE(options.find("\\fB\\-\\-node\\fR \\fIN\\fR"), std::string::npos);
  // Where the caller is closes OPTIONS: one tagged paragraph a row.
  std::size_t places = options.find(".SS Where the caller is\n");
  // The count below starts from this position, so it means nothing if the heading is missing.
  ASSERT_NE(places, std::string::npos);
  std::size_t rows = 0;
  for (std::size_t at = options.find(".TP\n", places); at != std::string::npos;
       at = options.find(".TP\n", at + 1))
    ++rows;
  // The count runs to the end of the text, so it also fails if other paragraphs follow the caller
  // places.
  EXPECT_EQ(rows, CallerPlaceTable().size());
  EXPECT_NE(options.find(".TP\nanything, with \\-\\-local\n", places), std::string::npos);
  std::string environment = ManEnvironment();
  for (const ProgramSetting& setting : SettingTable()) {
    EXPECT_NE(environment.find(std::string(".TP\n.B ") + setting.name + "\n"), std::string::npos)
        << setting.name;
  }
  // Here each form has the program's name in bold on a line of its own and the rest on the next
  // line. A .br stands between two forms but not after the last.
  EXPECT_EQ(ManSynopsis(),
            ".SH SYNOPSIS\n"
            ".B ganvix\nCONFIG [/L | IRQ] [\\-\\-drop PATH] [\\-\\-node N] [\\-\\-rows R] "
            "[\\-\\-cols C] [\\-\\-headless] "
            "[\\-\\-local]\n.br\n"
            ".B ganvix\n\\-\\-nodes\n.br\n"
            ".B ganvix\n\\-\\-attach NODE\n.br\n"
            ".B ganvix\n\\-\\-watch NODE\n.br\n"
            ".B ganvix\n\\-h | \\-\\-help\n.br\n"
            ".B ganvix\n\\-\\-version\n");
  // No line of a section starts with a dot that is not a request of ours.
  for (const std::string& section : {options, environment}) {
    std::istringstream lines(section);
    std::string line;
    while (std::getline(lines, line)) {
      // Roff takes a line that starts with a dot as a request, so help text that happened to begin
      // a line with one would be lost from the page. Lines of plain text are skipped, and the
      // others must be among the four requests allowed here.
      if (line.empty() || line[0] != '.') continue;
      EXPECT_TRUE(line.rfind(".SH ", 0) == 0 || line.rfind(".SS ", 0) == 0 || line == ".TP" ||
                  line.rfind(".B ", 0) == 0)
          << line;
    }
  }
}

// The user bases of line 7 come from their one table, in --help and in the
// man page alike.
TEST(ProgramOptionsTest, UsageAndManPageListEveryUserBase) {
  std::string usage = UsageText("/usr/share/doc/ganvix");
  std::string unfolded = Unfolded(usage);
  // The rows are searched for from this heading on, so that the same words earlier in the usage
  // text do not count.
  std::size_t section = usage.find("\nUser bases (configuration line 7");
  ASSERT_NE(section, std::string::npos) << usage;
  std::string man = ManUserBases();
  std::size_t paragraphs = 0;
  for (std::size_t at = man.find(".TP\n"); at != std::string::npos; at = man.find(".TP\n", at + 1))
    ++paragraphs;
  // One paragraph for each kind: a missing one or an extra one makes the counts differ.
  EXPECT_EQ(paragraphs, userfile::UserBaseKinds().size());
  for (const userfile::UserBaseKind& kind : userfile::UserBaseKinds()) {
    SCOPED_TRACE(kind.keyword);
    std::string form = userfile::UserBaseLineForm(kind);
    // The two blanks after the form are the gap before the help text, so a form that merely begins
    // with this one does not match.
    EXPECT_NE(usage.find("\n  " + form + "  ", section), std::string::npos) << usage;
    EXPECT_NE(unfolded.find(std::string(kind.help)), std::string::npos);
    EXPECT_NE(man.find(".TP\n.B " + std::string(kind.keyword) + "\n"), std::string::npos) << man;
    // How the board names itself in its drop files, where it does.
    std::string_view name = kind.boardNames.substr(0, kind.boardNames.find('|'));
    // boardNames is a list parted by '|', and its first name is the one shown: "A|B" would give
    // "A". Without a '|' the whole text is the name, and an empty list means there is none to
    // show.
    if (!name.empty()) {
      std::string said = std::string(kind.help) + "; its drop files name it \"" + std::string(name);
      // The name must follow the help text directly, so the search is for both as one string.
      EXPECT_NE(unfolded.find(said), std::string::npos) << unfolded;
      EXPECT_NE(man.find(said), std::string::npos) << man;
    }
  }
  // One kind is spelled out to fix the roff layout: the keyword in bold, then its path in italics
  // on the next line.
  EXPECT_NE(man.find(".B ENIGMA\n.I path\n"), std::string::npos) << man;
  // A backslash in a file name must reach the page as \e here as well.
  EXPECT_NE(man.find("MWORK\\eUSERS.DAT"), std::string::npos) << man;
}

}  // namespace
}  // namespace door

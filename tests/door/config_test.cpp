#include "door/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/door.h"
#include "door/door_test_support.h"
#include "host/halt.h"
#include "support/enigma_db.h"
#include "support/fresh_machine.h"
#include "userfile/user_base.h"

namespace door {
namespace {

using door_test::CrLfLines;
using door_test::DoorTest;
using door_test::FailureOnStderr;
using door_test::RunCapturingHalt;
using door_test::ScreenText;

// The whole text has to be a number: spaces may lead, but a tab in front, a blank behind or a
// second sign makes the result 0. Out-of-range input also gives 0 instead of wrapping, so
// 2147483647 survives and 2147483648, one more, becomes 0. A result of 0 therefore does not tell a
// written zero from bad text.
TEST(TextToNumberTest, AcceptsOnlyASignedDecimalAfterLeadingBlanks) {
  struct Case {
    std::string_view text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"2400", 2400},
      {"   2400", 2400},
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {"   ", 0},
      {"12 ", 0},
      {"1a", 0},
      {"\t12", 0},
      {"+", 0},
      {"-", 0},
      {"+-1", 0},
      {"12.5", 0},
      {"Local", 0},
      {"0x10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(TextToNumber(c.text), c.expected);
  }
}

// Worked values: 70000 - 65536 = 4464; 65535 has all sixteen bits set, which reads as -1 when
// signed; 32768 is the sign bit alone, hence -32768; -65536 has sixteen zero bits at the bottom,
// hence 0.
TEST(Low16Test, KeepsTheLowSixteenBitsSigned) {
  EXPECT_EQ(Low16(70000), 4464);
  EXPECT_EQ(Low16(65535), -1);
  EXPECT_EQ(Low16(32768), -32768);
  EXPECT_EQ(Low16(-1), -1);
  EXPECT_EQ(Low16(-65536), 0);
}

class DropFileExistsTest : public DoorTest {};

// The file is created as drop/DOOR.SYS and asked for as C:\DROP\door.sys, so the lookup has to
// ignore case in the directory as well as in the name.
TEST_F(DropFileExistsTest, NeedsARegularFileThatOpensForReading) {
  WriteFile("drop/DOOR.SYS", "x");
  WriteFile("drop/readonly.sys", "x");
  ASSERT_EQ(chmod(drive().At("drop/readonly.sys").c_str(), 0444), 0);
  // A FIFO has a name and read permission but is no regular file. An ordinary open for reading
  // would wait for a writer that never comes, so a check that opened first and looked at the kind
  // afterwards would hang here.
  ASSERT_EQ(mkfifo(drive().At("drop/fifo.sys").c_str(), 0600), 0);
  EXPECT_TRUE(DropFileExists("C:\\DROP\\door.sys"));
  // The board left it read-only: the door only reads it.
  EXPECT_TRUE(DropFileExists("C:\\drop\\readonly.sys"));
  // The refusals cover separate causes: no name at all, a missing file in a directory that exists,
  // and a directory that is itself missing.
  EXPECT_FALSE(DropFileExists(""));
  EXPECT_FALSE(DropFileExists("C:\\drop\\missing.sys"));
  EXPECT_FALSE(DropFileExists("C:\\nodir\\door.sys"));
  EXPECT_FALSE(DropFileExists("C:\\drop"));  // a directory
  EXPECT_FALSE(DropFileExists("C:\\drop\\fifo.sys"));
}

class StartupMessageTest : public DoorTest {};

// Lives outside the test because the exit procedure is a lambda without captures and could not
// reach a local counter. The value outlasts a run, so the test sets it to 0 before use.
int exitProcedureRuns = 0;

TEST_F(StartupMessageTest, FailureRingsMarksAndHaltsWithOneAfterTheExitProcedure) {
  exitProcedureRuns = 0;
  host::SetExitProcedure([] { ++exitProcedureRuns; });
  // FailStartup does not return to its caller: it writes the message, and the halt with code 1
  // runs the installed exit procedure exactly once.
  auto outcome = RunCapturingHalt([] { FailStartup("ERROR: something"); });
  EXPECT_TRUE(outcome.halted);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(exitProcedureRuns, 1);
  // The mark has two forms: the byte FE hex in screen memory, and the Unicode square U+25A0 on
  // standard error, as the notice test below spells out.
  EXPECT_EQ(ScreenText(), "\xFE ERROR: something");
  EXPECT_EQ(outcome.stderrText, FailureOnStderr("ERROR: something"));
  // The message ended with CR LF: the cursor waits at the start of row 2.
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 2);
}

TEST_F(StartupMessageTest, AFullLengthMessageIsWrittenWholeAfterTheMark) {
  // The mark goes out before the message: a message of 255 bytes keeps them
  // all, on the screen and outside it.
  const std::string message(255, 'M');
  // Mark, blank and message make 2 + 255 = 257 characters. On 80 columns that is three full rows
  // and a fourth of 17.
  std::string onScreen = "\xFE " + message;
  std::string expectedScreen;
  for (std::size_t at = 0; at < onScreen.size(); at += console::kScreenColumns) {
    // Rows are joined by a line break and none follows the last one, which is the form ScreenText
    // returns. The final substr may ask for more than is left and simply gets the rest.
    if (at > 0) expectedScreen += '\n';
    expectedScreen += onScreen.substr(at, console::kScreenColumns);
  }
  // The same message goes through both routines, since they have to produce identical text and
  // differ only in whether the program halts.
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "failure" : "notice");
    // Without a fresh machine the second round would write below the first one's rows and the
    // screen comparison would fail.
    testing_support::FreshMachine();
    auto outcome = RunCapturingHalt([&] {
      if (fails) {
        FailStartup(text::Text(message));
      } else {
        StartupNotice(text::Text(message));
      }
    });
    EXPECT_EQ(outcome.halted, fails);
    EXPECT_EQ(ScreenText(), expectedScreen);
    EXPECT_EQ(outcome.stderrText, FailureOnStderr(message));
  }
}

TEST_F(StartupMessageTest, NoticeGoesOnWithALineOfItsOwn) {
  // The second call is reached only if the first returns, and its mark starts in column 1 only if
  // the first ended its line.
  auto outcome = RunCapturingHalt([] {
    StartupNotice("first");
    StartupNotice("second");
  });
  EXPECT_FALSE(outcome.halted);
  EXPECT_EQ(ScreenText(), "\xFE first\n\xFE second");
  EXPECT_EQ(outcome.stderrText, "\u25A0 first\n\u25A0 second\n");
}

// A configuration file and a TRIBBS.SYS that reads cleanly, in C:\ and C:\TRIBBS.
class ReadDoorConfigTest : public DoorTest {
 protected:
  ReadDoorConfigTest() {
    WriteFile("tribbs/TRIBBS.SYS", CrLfLines({"1", "Jane Caller", "pw", "20", "x", "Y", "45", "",
                                              "", "", "1", "2", "14400"}));
  }

  // Each string becomes one line, so the length of the list decides how many lines the file has,
  // and a test can end it early. A second call replaces the earlier ganvix.cfg.
  void WriteConfig(std::initializer_list<std::string_view> lines) {
    WriteFile("ganvix.cfg", CrLfLines(lines));
  }

  // Runs ReadDoorConfig on the arguments (the program's name comes first).
  door_test::StartupOutcome Run(std::vector<const char*> args) {
    // ParseCommandLine expects argv as main gets it, with the program in slot 0, so the first
    // entry of args becomes argument 1. The vector is taken by value, which leaves the caller's
    // table of cases unchanged. There is no closing null pointer as in main's argv: the count
    // alone marks the end.
    args.insert(args.begin(), "ganvix");
    return RunCapturingHalt(
        [&args] { ReadDoorConfig(ParseCommandLine(static_cast<int>(args.size()), args.data())); });
  }
};

TEST_F(ReadDoorConfigTest, ReadsTheFiveLinesAndTheSelectedDropFile) {
  WriteConfig({"TriBBS", "C:\\TRIBBS", "The Board", "unused", "0", "C:\\BBS"});
  auto outcome = Run({"C:\\ganvix.cfg"});
  // An ASSERT and not an EXPECT: after a halt the session is only partly filled, and the checks
  // below would bury the real message, which is printed here.
  ASSERT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.dropPath, "C:\\TRIBBS\\");
  EXPECT_EQ(door::Current().session.bbsName, "The Board");
  EXPECT_EQ(door::Current().session.lockedRate, 0);
  EXPECT_EQ(door::Current().session.userName, "Jane Caller");
  EXPECT_EQ(door::Current().session.baudRate, 14400);
  EXPECT_EQ(ScreenText(), "");
  EXPECT_EQ(outcome.stderrText, "");
}

TEST_F(ReadDoorConfigTest, DropPathGetsOneBackslash) {
  struct Case {
    const char* line2;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\TRIBBS", "C:\\TRIBBS\\"},
      {"C:\\TRIBBS\\", "C:\\TRIBBS\\"},
      {"C:/tribbs/", "C:/tribbs/\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line2);
    // Starting from an empty session keeps a dropPath left by the previous case from passing for
    // this one's result.
    door::Current().session = door::DoorSession{};
    WriteConfig({"TRIBBS", c.line2, "Board", "", "0"});
    auto outcome = Run({"C:\\ganvix.cfg"});
    EXPECT_FALSE(outcome.halted) << outcome.stderrText;
    EXPECT_EQ(door::Current().session.dropPath, c.expected);
  }
}

TEST_F(ReadDoorConfigTest, EmptyDropPathIsTheRootOfTheCurrentDrive) {
  WriteConfig({"TRIBBS", "", "Board", "", "0"});
  auto outcome = Run({"C:\\ganvix.cfg"});
  // The empty line is treated like any other path without a closing backslash, so one is added and
  // the result is "\". The path is stored before the drop file is looked for, which is why it can
  // be checked although the run halts.
  EXPECT_EQ(door::Current().session.dropPath, "\\");
  EXPECT_TRUE(outcome.halted);
  EXPECT_EQ(outcome.stderrText, FailureOnStderr("ERROR: \\TRIBBS.SYS not found!"));
}

TEST_F(ReadDoorConfigTest, LockedRateNoticeFollowsTheDropFile) {
  WriteConfig({"TRIBBS", "C:\\TRIBBS", "Board", "", "38400 locked at the modem"});
  auto outcome = Run({"C:\\ganvix.cfg"});
  ASSERT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.lockedRate, 38400);
  EXPECT_EQ(door::Current().session.baudRate, 14400);
  EXPECT_EQ(ScreenText(), "\xFE Serial port locked at: 38400");
  EXPECT_EQ(outcome.stderrText, "\u25A0 Serial port locked at: 38400\n");
}

TEST_F(ReadDoorConfigTest, NoLockedRateNoticeWhenTheDropFileFails) {
  // C:\TRIBBS holds no DOOR.SYS, so this run fails after the valid 38400 has been read. The
  // failure being the only text on the screen proves that the notice waits until the drop file has
  // been read.
  WriteConfig({"GAP", "C:\\TRIBBS", "Board", "", "38400"});
  auto outcome = Run({"C:\\ganvix.cfg"});
  EXPECT_TRUE(outcome.halted);
  EXPECT_EQ(ScreenText(), "\xFE ERROR: C:\\TRIBBS\\DOOR.SYS not found!");
}

TEST_F(ReadDoorConfigTest, BlankLineFiveTakesTheNextNumber) {
  WriteConfig({"TRIBBS", "C:\\TRIBBS", "Board", "", "", "19200"});
  auto outcome = Run({"C:\\ganvix.cfg"});
  ASSERT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.lockedRate, 19200);
}

TEST_F(ReadDoorConfigTest, ShortConfigurationIsNoFailure) {
  WriteFile("short.cfg", "TRIBBS\nC:\\TRIBBS");
  auto outcome = Run({"C:\\short.cfg"});
  ASSERT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.bbsName, "");
  EXPECT_EQ(door::Current().session.lockedRate, 0);
  EXPECT_EQ(door::Current().session.userName, "Jane Caller");
}

TEST_F(ReadDoorConfigTest, EveryFailureHasItsTextAndExitCodeOne) {
  // Each file is wrong in one place and otherwise matches a working configuration, so the message
  // can be traced to that line. The files survive FreshMachine, which is why they can be written
  // once before the loop.
  WriteFile("bad5.cfg", CrLfLines({"TRIBBS", "C:\\TRIBBS", "Board", "", "fast"}));
  WriteFile("blank5.cfg", CrLfLines({"TRIBBS", "C:\\TRIBBS", "Board", "", "", "C:\\BBS"}));
  WriteFile("blanktype.cfg", CrLfLines({" TRIBBS", "C:\\TRIBBS", "Board", "", "0"}));
  WriteFile("notype.cfg", CrLfLines({"", "C:\\TRIBBS", "Board", "", "0"}));
  WriteFile("unknown.cfg", CrLfLines({"Maximus", "C:\\TRIBBS", "Board", "", "0"}));
  WriteFile("trailing.cfg", CrLfLines({"GAP ", "C:\\TRIBBS", "Board", "", "0"}));
  drive().MakeDir("adir");
  struct Case {
    std::vector<const char*> args;
    std::string message;
  };
  // The rows with "/L" show that opening the file and reading its number come before local logon
  // is considered; otherwise the missing local console would be reported. "/LOCAL" is not that
  // switch, so the type is still checked. File names are repeated as typed, while the type is
  // shown in upper case, Maximus as MAXIMUS.
  const std::vector<Case> cases = {
      {{}, "ERROR: Config file name not specified on command line!"},
      {{"C:\\missing.cfg"}, "ERROR: Unable to open file 'C:\\missing.cfg'!"},
      {{"c:\\nodir\\x.cfg", "/L"}, "ERROR: Unable to open file 'c:\\nodir\\x.cfg'!"},
      {{"C:\\adir"}, "ERROR: Unable to open file 'C:\\adir'!"},
      {{"C:\\bad5.cfg"}, "Error in configuration file 'C:\\bad5.cfg'!"},
      {{"C:\\bad5.cfg", "/L"}, "Error in configuration file 'C:\\bad5.cfg'!"},
      {{"C:\\blank5.cfg"}, "Error in configuration file 'C:\\blank5.cfg'!"},
      {{"C:\\blanktype.cfg"}, "Error in configuration--invalid BBS type ' TRIBBS'!"},
      {{"C:\\notype.cfg"}, "Error in configuration--invalid BBS type ''!"},
      {{"C:\\unknown.cfg", "/LOCAL"}, "Error in configuration--invalid BBS type 'MAXIMUS'!"},
      {{"C:\\trailing.cfg"}, "Error in configuration--invalid BBS type 'GAP '!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testing_support::FreshMachine();
    auto outcome = Run(c.args);
    EXPECT_TRUE(outcome.halted);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(ScreenText(), "\xFE " + c.message);
    EXPECT_EQ(outcome.stderrText, FailureOnStderr(c.message));
  }
}

TEST_F(ReadDoorConfigTest, EachBbsTypeSelectsItsReader) {
  // Every reader finds its file missing in an empty directory, so the message
  // names the reader that ran; the keyword counts in any case.
  drive().MakeDir("empty");
  // Pins the size of the table, so adding a type to it stops the test here until the number is
  // changed as well.
  ASSERT_EQ(DropFileTypes().size(), 9u);
  for (const DropFileType& type : DropFileTypes()) {
    SCOPED_TRACE(std::string(type.keyword));
    std::string lower(type.keyword);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and a plain char may be negative.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& keyword : {std::string(type.keyword), lower}) {
      WriteConfig({keyword, "c:\\empty", "Board", "", "0"});
      auto outcome = Run({"C:\\ganvix.cfg"});
      EXPECT_TRUE(outcome.halted);
      EXPECT_EQ(outcome.stderrText,
                FailureOnStderr("ERROR: C:\\EMPTY\\" + std::string(type.fileName) + " not found!"));
    }
  }
}

// --drop naming a file under another name than the type's: every failure
// names the file as --drop gave it, never the type's name or an upper-cased
// form; the name alone where the standard streams may be the caller's.
TEST_F(ReadDoorConfigTest, DropOptionNamingAnotherFileIsNamedAsGiven) {
  struct Case {
    const char* keyword;
    const char* readFailure;  // before the name; "!" after it where the type says so
    const char* mark;         // after the name: the line and the reason where the type gives them
  };
  // One row for each type, since the readers word their failures differently: some close with an
  // exclamation mark, some do not, and BBSDEV adds the line and the reason.
  const Case cases[] = {
      {"GAP", "ERROR: Could not read from file: ", ""},
      {"PCB", "ERROR reading from file: ", "!"},
      {"SF", "ERROR reading from file: ", "!"},
      {"RBBS", "ERROR reading from file: ", ""},
      {"WC", "ERROR reading from file: ", "!"},
      {"TRIBBS", "ERROR reading from file: ", "!"},
      {"WWIV", "ERROR reading from file: ", "!"},
      {"DOOR32", "ERROR reading from file: ", "!"},
      {"BBSDEV", "ERROR reading from file: ", " line 13: missing: the file has 12 lines, not 19!"},
  };
  // Ties this table to the program's own: a type added there without a row here ends the test at
  // once.
  ASSERT_EQ(std::size(cases), DropFileTypes().size());
  const std::string given = "C:\\Bbs\\Node7\\Caller.Drp";
  // PCBOARD.SYS's USERS is there; the named file is too short for its record.
  WriteFile("bbs/node7/USERS", std::string(400, ' '));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    WriteConfig({c.keyword, "C:\\elsewhere", "Board", "", "0"});
    for (bool alone : {false, true}) {
      SCOPED_TRACE(alone ? "name alone" : "path as given");
      std::string shown = alone ? "Caller.Drp" : given;
      // Clears away what the previous round wrote, so that the first run really meets a missing
      // file. On the first round there is nothing to delete and the failing call is harmless. The
      // name is lower case on the drive and mixed in the option: the lookup ignores case while the
      // message keeps it.
      std::remove(drive().At("bbs/node7/caller.drp").c_str());
      door::Current().session.dropFileNamedAlone = alone;
      auto missing = Run({"C:\\ganvix.cfg", "--drop", given.c_str()});
      EXPECT_EQ(missing.stderrText, FailureOnStderr("ERROR: " + shown + " not found!"));

      // A number line that holds none, on the first line any type reads a number from.
      WriteFile("bbs/node7/caller.drp",
                CrLfLines({"x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x"}));
      // Set again before the second run, so that this run does not depend on what the first one
      // left in the session.
      door::Current().session.dropFileNamedAlone = alone;
      auto unreadable = Run({"C:\\ganvix.cfg", "--drop", given.c_str()});
      EXPECT_EQ(unreadable.stderrText, FailureOnStderr(c.readFailure + shown + c.mark));
    }
  }
  // DOOR32.SYS's comm type that no board writes fails the same way.
  WriteConfig({"DOOR32", "C:\\elsewhere", "Board", "", "0"});
  WriteFile("bbs/node7/caller.drp",
            CrLfLines({"7", "0", "38400", "Board", "1", "Ann", "ann", "20", "30", "1", "1"}));
  door::Current().session.dropFileNamedAlone = false;
  auto outcome = Run({"C:\\ganvix.cfg", "--drop", given.c_str()});
  EXPECT_EQ(outcome.stderrText, FailureOnStderr("ERROR reading from file: " + given + "!"));
}

TEST_F(ReadDoorConfigTest, LineSevenChoosesTheUserBase) {
  drive().MakeDir("db");
  // Two users are enough to prove that the named database was opened, as the count of 2 is asked
  // for below.
  testing_support::WriteEnigmaDb(drive().At("db/user.sqlite3"), {{"Ann", {}}, {"Bob", {}}});
  struct Case {
    const char* line7;
    bool enigma;
  };
  // An empty line means TRIBBS. The keyword counts in any case, blanks may follow it, and blanks
  // or tabs may separate it from the path. Blanks after the path are dropped, and the upper-case
  // path still finds the lower-case file.
  const Case cases[] = {
      {"", false},
      {"TRIBBS", false},
      {"tribbs ", false},
      {"ENIGMA C:\\db\\user.sqlite3", true},
      {"enigma \t C:\\DB\\USER.SQLITE3  ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line7);
    // The user base in use is kept outside the session. Dropping it makes each case choose anew;
    // otherwise an Enigma base from one row could answer for the next.
    userfile::UserBaseInUse().inUse.reset();
    WriteConfig({"TRIBBS", "C:\\TRIBBS", "Board", "", "0", "C:\\BBS", c.line7});
    auto outcome = Run({"C:\\ganvix.cfg"});
    ASSERT_FALSE(outcome.halted) << outcome.stderrText;
    // HasStates tells the two kinds apart: true for the TriBBS base, false for Enigma.
    EXPECT_EQ(userfile::Users().HasStates(), !c.enigma);
    if (c.enigma) {
      EXPECT_EQ(userfile::Users().CountUsers(), 2);
    }
  }
  // Leaves no open database behind for later tests, whose drives do not contain this file.
  userfile::UserBaseInUse().inUse.reset();
}

TEST_F(ReadDoorConfigTest, LineSevenNamingNoUserBaseFailsStartUp) {
  struct Case {
    const char* line7;
    const char* argument2;
    std::string message;
  };
  const Case cases[] = {
      {"MYSQL c:\\users.db", nullptr, "MYSQL C:\\USERS.DB"},
      {"ENIGMA", nullptr, "ENIGMA"},
      {"ENIGMA   ", "/L", "ENIGMA   "},
      {"TRIBBS C:\\TRIBBS", nullptr, "TRIBBS C:\\TRIBBS"},
      {" TRIBBS", nullptr, " TRIBBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line7);
    testing_support::FreshMachine();
    WriteConfig({"TRIBBS", "C:\\TRIBBS", "Board", "", "0", "C:\\BBS", c.line7});
    std::vector<const char*> args = {"C:\\ganvix.cfg"};
    // A null argument2 stands for "no second argument" and must not reach the argument list, where
    // it would be read as a string.
    if (c.argument2 != nullptr) args.push_back(c.argument2);
    auto outcome = Run(args);
    std::string message = "Error in configuration--invalid user base '" + c.message + "'!";
    EXPECT_TRUE(outcome.halted);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(ScreenText(), "\xFE " + message);
    EXPECT_EQ(outcome.stderrText, FailureOnStderr(message));
  }
}

// DOOR32.SYS and TRIBBS.SYS in per-node directories, as a present-day board writes them.
class NodeConfigTest : public ReadDoorConfigTest {
 protected:
  // Two boards in separate directories, on top of the TRIBBS.SYS that the base fixture writes. The
  // 2 in DORINFO2.DEF is the node, so a run given only the directory needs --node 2 to find it.
  // Its caller's name is spread over two lines, BOB and CATT, and is joined with a blank in the
  // session. Both files carry the board name Harbor Test.
  NodeConfigTest() {
    WriteFile("bbs/drop/node1/door32.sys", CrLfLines({"2", "-1", "38400", "Harbor Test", "1", "Ann",
                                                      "ann", "20", "30", "1", "1"}));
    WriteFile("bbs/drop/node2/DORINFO2.DEF",
              CrLfLines({"Harbor Test", "Sys", "Op", "COM1", "57600", "0", "BOB", "CATT", "Here",
                         "2", "10", "40"}));
  }
};

TEST_F(NodeConfigTest, DropOptionNamesTheDirectoryOrTheFile) {
  struct Case {
    const char* type;
    std::vector<const char*> args;
    const char* dropPath;
    const char* userName;
  };
  // A directory gets a backslash unless it already ends in a separator, and here a forward slash
  // is enough. When a file is named, dropPath is what stands before its name, separator included.
  // --node and --drop give the same result in either order, and both spellings, with "=" or as two
  // arguments, are accepted.
  const Case cases[] = {
      {"DOOR32", {"C:\\ganvix.cfg", "--drop", "C:/bbs/drop/node1"}, "C:/bbs/drop/node1\\", "Ann"},
      {"DOOR32", {"C:\\ganvix.cfg", "--drop", "C:/bbs/drop/node1/"}, "C:/bbs/drop/node1/", "Ann"},
      {"DOOR32",
       {"C:\\ganvix.cfg", "--drop=C:/bbs/drop/node1/door32.sys"},
       "C:/bbs/drop/node1/",
       "Ann"},
      // The file named wins over the type's name, and the options may stand first.
      {"RBBS",
       {"--drop", "C:\\BBS\\DROP\\NODE2\\DORINFO2.DEF", "C:\\ganvix.cfg"},
       "C:\\BBS\\DROP\\NODE2\\",
       "BOB CATT"},
      {"RBBS",
       {"C:\\ganvix.cfg", "--node", "2", "--drop", "c:\\bbs\\drop\\node2"},
       "c:\\bbs\\drop\\node2\\",
       "BOB CATT"},
      {"rbbs",
       {"C:\\ganvix.cfg", "--drop", "c:\\bbs\\drop\\node2", "--node=2"},
       "c:\\bbs\\drop\\node2\\",
       "BOB CATT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    door::Current().session = door::DoorSession{};
    WriteConfig({c.type, "C:\\TRIBBS", "", "", "0"});
    auto outcome = Run(c.args);
    ASSERT_FALSE(outcome.halted) << outcome.stderrText;
    EXPECT_EQ(door::Current().session.dropPath, c.dropPath);
    EXPECT_EQ(door::Current().session.userName, c.userName);
    // The empty line 3 takes the board's name from the drop file.
    EXPECT_EQ(door::Current().session.bbsName, "Harbor Test");
  }
}

TEST_F(NodeConfigTest, BoardNameLineKeptWhenGivenAndEmptyWhereTheFileHasNone) {
  WriteConfig({"DOOR32", "C:\\bbs\\drop\\node1", "My Board", "", "0"});
  ASSERT_FALSE(Run({"C:\\ganvix.cfg"}).halted);
  EXPECT_EQ(door::Current().session.bbsName, "My Board");
  // Needed for the second half: with "My Board" still in the session, the expected empty name
  // could not be told from one that was never set.
  door::Current().session = door::DoorSession{};
  WriteConfig({"TRIBBS", "C:\\TRIBBS", "", "", "0"});
  ASSERT_FALSE(Run({"C:\\ganvix.cfg"}).halted);
  EXPECT_EQ(door::Current().session.bbsName, "");
}

// The board software on DOOR32.SYS line 4 names the user base of that board
// for the diagnostic of a TriBBS file that does not open, only when line 7
// names none.
TEST_F(NodeConfigTest, TheDropFilesBoardIsKeptForTheUserFilesDiagnostic) {
  struct Case {
    const char* software;
    const char* line7;
    const char* keyword;  // nullptr: none kept
  };
  const Case cases[] = {
      {"Synchronet BBS for Linux  Version 3.20", "", "SYNCHRONET"},
      {"WWIV 5.7", "", "WWIV"},
      {"Synchronet BBS for Linux  Version 3.20", "TRIBBS", nullptr},
      {"Synchronet BBS for Linux  Version 3.20", "SYNCHRONET", nullptr},
      {"Harbor Test", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.software) + " / " + c.line7);
    door::Current().session = door::DoorSession{};
    // The entire state is replaced and not just inUse, since dropBoardKind would otherwise carry
    // over from the row before and break the rows that expect none.
    userfile::UserBaseInUse() = userfile::UserBaseState{};
    WriteFile("bbs/drop/node1/door32.sys",
              CrLfLines({"2", "-1", "38400", c.software, "1", "Ann", "ann", "20", "30", "1", "1"}));
    WriteConfig({"DOOR32", "C:\\bbs\\drop\\node1", "", "", "0", "C:\\BBS", c.line7});
    auto outcome = Run({"C:\\ganvix.cfg"});
    ASSERT_FALSE(outcome.halted) << outcome.stderrText;
    EXPECT_EQ(door::Current().session.dropBoardSoftware, c.software);
    const userfile::UserBaseKind* kept = userfile::UserBaseInUse().dropBoardKind;
    // Kinds are compared by address: the kept pointer has to be the same entry that
    // FindUserBaseKind returns for the keyword.
    if (c.keyword == nullptr)
      EXPECT_EQ(kept, nullptr);
    else
      EXPECT_EQ(kept, userfile::FindUserBaseKind(c.keyword));
  }
  userfile::UserBaseInUse() = userfile::UserBaseState{};
}

TEST_F(NodeConfigTest, NodeOptionPicksTheNodeAndWinsOverTheDropFile) {
  // The drop file itself gives node 1, so the 7 further down can only come from the option.
  WriteConfig({"DOOR32", "C:\\bbs\\drop\\node1", "", "", "0"});
  ASSERT_FALSE(Run({"C:\\ganvix.cfg"}).halted);
  EXPECT_EQ(NodeNumber(), 1);
  door::Current().session = door::DoorSession{};
  ASSERT_FALSE(Run({"C:\\ganvix.cfg", "--node", "7"}).halted);
  EXPECT_EQ(NodeNumber(), 7);
  // Positional arguments keep their places around the options.
  door::Current().session = door::DoorSession{};
  WriteConfig({"RBBS", "C:\\bbs\\drop\\node2", "", "", "0"});
  // With the option and its value taken out, "/L" is the second positional argument and asks for a
  // local logon. No view was set up, so the expected failure is proof that it was recognised in
  // that place.
  auto outcome = Run({"C:\\ganvix.cfg", "--node", "2", "/L"});
  EXPECT_TRUE(outcome.halted);
  EXPECT_EQ(outcome.stderrText, FailureOnStderr("ERROR: Local logon needs the local console!"));
}

TEST_F(NodeConfigTest, RowsAndColsGoToTheSession) {
  WriteConfig({"DOOR32", "C:\\bbs\\drop\\node1", "", "", "0"});
  // Uses one option in each spelling, so the separate value and the "=" form are both covered.
  ASSERT_FALSE(Run({"C:\\ganvix.cfg", "--rows", "50", "--cols=132"}).halted);
  EXPECT_EQ(door::Current().session.commandLineScreenRows, 50);
  EXPECT_EQ(door::Current().session.commandLineScreenCols, 132);
}

TEST_F(NodeConfigTest, BadOptionsFailStartUp) {
  WriteConfig({"DOOR32", "C:\\bbs\\drop\\node1", "", "", "0"});
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  // A value that is absent, empty, not a number or out of range gives the same message as any
  // other bad value of that option. In the row "--node 2" the 2 belongs to the option and is not
  // mistaken for the configuration file, hence the complaint about a missing name. A missing file
  // named by --drop is reported exactly as given.
  const Case cases[] = {
      {{"C:\\ganvix.cfg", "--node", "0"}, "ERROR: Invalid node number!"},
      {{"C:\\ganvix.cfg", "--node", "two"}, "ERROR: Invalid node number!"},
      {{"C:\\ganvix.cfg", "--node=10000"}, "ERROR: Invalid node number!"},
      {{"C:\\ganvix.cfg", "--node"}, "ERROR: Invalid node number!"},
      {{"C:\\ganvix.cfg", "--rows", "tall"}, "ERROR: Invalid screen size!"},
      {{"C:\\ganvix.cfg", "--cols=-80"}, "ERROR: Invalid screen size!"},
      {{"C:\\ganvix.cfg", "--cols"}, "ERROR: Invalid screen size!"},
      {{"C:\\ganvix.cfg", "--drop"}, "ERROR: Drop file path not specified on command line!"},
      {{"C:\\ganvix.cfg", "--drop="}, "ERROR: Drop file path not specified on command line!"},
      {{"--node", "2"}, "ERROR: Config file name not specified on command line!"},
      {{"C:\\ganvix.cfg", "--drop", "C:\\bbs\\none\\door32.sys"},
       "ERROR: C:\\bbs\\none\\door32.sys not found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    testing_support::FreshMachine();
    auto outcome = Run(c.args);
    EXPECT_TRUE(outcome.halted);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.stderrText, FailureOnStderr(c.message));
  }
}

TEST_F(ReadDoorConfigTest, LocalLogonWithoutTheLocalConsoleFails) {
  WriteConfig({"no such board", "", "Board", "", "0"});
  auto outcome = Run({"C:\\ganvix.cfg", "/l"});
  EXPECT_TRUE(outcome.halted);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.stderrText, FailureOnStderr("ERROR: Local logon needs the local console!"));
  EXPECT_EQ(door::Current().session.dropPath, "");
}

TEST_F(ReadDoorConfigTest, LocalLogonAsksUntilANameIsTyped) {
  // Line 1 names no board and there is no drop file: neither is looked at.
  WriteConfig({"anything", "C:\\NODIR", "The Board", "", "38400"});
  for (const char* local : {"/L", "/l"}) {
    SCOPED_TRACE(local);
    door::Current().session = door::DoorSession{};
    testing_support::FreshMachine();
    // Comes after FreshMachine, so that the view and the queued keys belong to this round. The
    // keys have to be waiting before Run, which reads them until it has a name.
    console::PretendViewForTest();
    // Two bare returns and then a name: an empty answer repeats the prompt on a new row, which
    // accounts for the three prompts expected below.
    console::PushKeys("\r\rAnn Lee\r");
    auto outcome = Run({"C:\\ganvix.cfg", local});
    ASSERT_FALSE(outcome.halted);
    EXPECT_EQ(ScreenText(),
              "\xFE Local Logon\n"
              "\xFE Please enter your name:\n"
              "\xFE Please enter your name:\n"
              "\xFE Please enter your name: Ann Lee");
    EXPECT_EQ(outcome.stderrText, "");  // a console with a view shows the notices itself
    EXPECT_EQ(door::Current().session.userName, "Ann Lee");
    EXPECT_TRUE(door::Current().session.ansiEnabled);
    EXPECT_EQ(door::Current().session.securityLevel, 0);
    EXPECT_EQ(door::Current().session.baudRate, 0);
    // With no drop file to supply them, the caller's fields hold fixed values: 60 for the time
    // limit and 0 for rate, port and security level.
    EXPECT_EQ(door::Current().session.timeLimit, 60);
    EXPECT_EQ(door::Current().session.comPort, 0);
    EXPECT_EQ(door::Current().session.bbsName, "The Board");
    EXPECT_EQ(door::Current().session.lockedRate, 38400);
    EXPECT_EQ(door::Current().session.dropPath,
              "C:\\NODIR");  // no backslash added: no drop file is read
  }
}

TEST_F(ReadDoorConfigTest, LongerWordThanSlashLIsNoLocalLogon) {
  WriteConfig({"TRIBBS", "C:\\TRIBBS", "Board", "", "0"});
  // With a view present a local logon would be possible, so "/LOCAL" taken for "/L" would show up
  // as a prompt on the screen and not as a halt.
  console::PretendViewForTest();
  auto outcome = Run({"C:\\ganvix.cfg", "/LOCAL"});
  ASSERT_FALSE(outcome.halted);
  EXPECT_EQ(door::Current().session.userName, "Jane Caller");
  EXPECT_EQ(ScreenText(), "");
}

TEST_F(StartupMessageTest, WithAViewTheFailureIsRepeatedAfterTheTerminalIsRestored) {
  console::PretendViewForTest();
  auto outcome = RunCapturingHalt([] {
    StartupNotice("Serial port locked at: 2400");
    FailStartup("ERROR: Invalid Nonstandard IRQ!");
  });
  EXPECT_TRUE(outcome.halted);
  // While a view is showing, nothing goes to stderr. The failure is held back until ConsoleStop,
  // and the notice before it is not repeated: the text expected below is the failure alone.
  EXPECT_EQ(outcome.stderrText, "");
  ::testing::internal::CaptureStderr();
  console::ConsoleStop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            FailureOnStderr("ERROR: Invalid Nonstandard IRQ!"));
}

TEST_F(ReadDoorConfigTest, ArgumentsAfterTheSecondAreIgnored) {
  WriteConfig({"TRIBBS", "C:\\TRIBBS", "Board", "", "0"});
  // The "5" fills the second place, which leaves "/L" third. No view exists here, so had it been
  // honoured the run would have halted for want of a local console.
  auto outcome = Run({"C:\\ganvix.cfg", "5", "/L", "extra"});
  EXPECT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.userName, "Jane Caller");
}

}  // namespace
}  // namespace door

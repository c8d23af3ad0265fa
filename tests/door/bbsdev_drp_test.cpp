// BBSDEV.DRP, the drop file that names the comm type, the screen, the
// character set and the logoff time: ENiGMA½'s file as its writer lays it
// out, each field's readings and failures, and how start-up finds the file
// through --drop, BBSDEV_DRP or the drop directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/command_line.h"
#include "door/config.h"
#include "door/door.h"
#include "door/door_test_support.h"
#include "door/drop_files.h"
#include "host/clock.h"
#include "support/caller.h"
#include "support/fresh_machine.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "userfile/user_base.h"

namespace door {
namespace {

using door_test::CrLfLines;
using door_test::DoorTest;
using door_test::FailureOnStderr;
using door_test::LfLines;
using door_test::RunCapturingHalt;
using door_test::ScreenText;
using testing_support::Caller;
using testing_support::SessionCaller;

// The 19 fields, as ENiGMA½ 0.5's writer gives them for a caller on node 3
// whose door runs on the standard streams in code page 437.
struct Fields {
  // An empty member is written as an empty line, so a field left out by the board keeps its place.
  // Each default is a reading the door accepts, which lets a test change one member and blame the
  // result on that field alone.
  std::string version = "1.0";
  std::string commType = "stdio";
  std::string commParameters;
  std::string alias = "NuSkooler";
  std::string userKey = "42";
  std::string width = "132";
  std::string height = "37";
  std::string ansi = "Y";
  std::string rip = "N";
  std::string cterm;
  // With no logoff time the session gets the default limit of 60 minutes, the 60 that the expected
  // callers in these tests carry.
  std::string logoff;
  std::string charset = "IBM437";
  std::string language = "en-US";
  std::string software = "ENiGMA\xC2\xBD BBS 0.5.1";
  std::string board = "Xibalba \xC2\xBD";
  std::string sysop = "sysop";
  std::string access = "30";
  std::string node = "3";
  std::string operatorDisplay = "N";

  std::string Bytes() const {
    return CrLfLines({version, commType, commParameters, alias, userKey, width, height, ansi, rip,
                      cterm, logoff, charset, language, software, board, sysop, access, node,
                      operatorDisplay});
  }
};

// The door reports the path in capitals although Read sets it as C:\drop\. Each case appends the
// line number and the reason.
const std::string kReadFailure = "ERROR reading from file: C:\\DROP\\BBSDEV.DRP line ";

class BbsdevDrpTest : public DoorTest {
 protected:
  BbsdevDrpTest() { drive().MakeDir("drop"); }

  // Calls the drop file reader directly, past the command line and the configuration. dropPath is
  // the DOS name of the directory the file was just written to, and it ends in a backslash. The
  // session is otherwise left as it was, so a test that reads several files must reset it between
  // them.
  door_test::StartupOutcome Read(const std::string& bytes) {
    WriteFile("drop/BBSDEV.DRP", bytes);
    Current().session.dropPath = "C:\\drop\\";
    return RunCapturingHalt(ReadBbsdevDrp);
  }

  // Reads the file, which must read cleanly.
  void ReadCleanly(const Fields& fields) {
    // Starts from a new session, so that a value left by the previous case of a loop cannot stand
    // in for one this file failed to set.
    Current().session = DoorSession{};
    auto outcome = Read(fields.Bytes());
    // A failed ASSERT leaves only this helper. The calling test runs on, and its own expectations
    // are still checked.
    ASSERT_FALSE(outcome.halted) << outcome.stderrText;
  }

  // The failure message after the mark, for each file.
  void ExpectFailure(const std::string& bytes, const std::string& message) {
    // ScreenText is compared as a whole below, so the message of the case before must be gone from
    // the screen.
    testing_support::FreshMachine();
    auto outcome = Read(bytes);
    EXPECT_TRUE(outcome.halted);
    EXPECT_EQ(outcome.exitCode, kStartupFailureExitCode);
    EXPECT_EQ(outcome.stderrText, FailureOnStderr(message));
    // The mark and its blank take two of the 80 columns on the screen, so the line is wrapped with
    // them included. Standard error is compared with the message without them.
    EXPECT_EQ(ScreenText(), OnTheConsole("\xFE " + message));
  }

  // A line as the console shows it: wrapped at its 80 columns, each row
  // without its trailing blanks.
  static std::string OnTheConsole(const std::string& line) {
    // The byte-order mark case shows the wrapping: 2 characters of mark, 49 of kReadFailure and 57
    // of reason make 108, which gives one row of 80 and one of 28. The break falls inside the word
    // "the", since the console wraps by column and not by word.
    std::string rows;
    for (std::size_t at = 0; at < line.size(); at += 80) {
      std::string row = line.substr(at, 80);
      // For a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
      // row is erased. A row without trailing blanks is erased from its end, which changes
      // nothing.
      row.erase(row.find_last_not_of(' ') + 1);
      rows += (at == 0 ? "" : "\n") + row;
    }
    return rows;
  }
};

TEST_F(BbsdevDrpTest, EnigmasFileForACallerOnNodeThree) {
  ReadCleanly(Fields{});
  const DoorSession& s = Current().session;
  // stdio names no port: the placement puts the caller on the standard
  // streams (or makes the session local at --local), at 115200.
  EXPECT_EQ(SessionCaller(), (Caller{0, 0, "NuSkooler", 30, 60, true}));
  EXPECT_EQ(s.dropNode, 3);
  EXPECT_EQ(s.dropScreenCols, 132);
  EXPECT_EQ(s.dropScreenRows, 37);
  EXPECT_EQ(s.dropCharset, DropCharset::kCp437);
  EXPECT_EQ(s.dropBbsName, "Xibalba \xAB");  // the half in code page 437
  // The comm type is -1 after a stdio file. A socket gives 2 and a serial device 1, as the
  // descriptor test below expects.
  EXPECT_EQ(s.door32CommType, -1);
  // The file's operator display is N, yet the session is not headless: that answer makes it
  // headless when the caller comes over a socket, not when the caller uses the standard streams.
  EXPECT_FALSE(s.headless) << "the standard streams are the caller's already";
}

TEST_F(BbsdevDrpTest, FieldsAsTheyAreRead) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and each change
    // must be complete in itself.
    void (*change)(Fields&);
    Caller expected;
  };
  // The expected values run in the order port, rate, name, access level, minutes, ANSI. Access
  // takes two words besides numbers: sysop reads as 255 and cosysop as 100. The alias is converted
  // by character, not by byte: the eight bytes of the first UTF-8 alias become five, and the three
  // bytes of one character without a counterpart become a single question mark.
  const Case cases[] = {
      {"sysop's access", [](Fields& f) { f.access = "sysop"; }, {0, 0, "NuSkooler", 255, 60, true}},
      {"co-sysop's access",
       [](Fields& f) { f.access = "cosysop"; },
       {0, 0, "NuSkooler", 100, 60, true}},
      {"access 0", [](Fields& f) { f.access = "0"; }, {0, 0, "NuSkooler", 0, 60, true}},
      {"no ANSI", [](Fields& f) { f.ansi = "N"; }, {0, 0, "NuSkooler", 30, 60, false}},
      {"local names no port either",
       [](Fields& f) { f.commType = "local"; },
       {0, 0, "NuSkooler", 30, 60, true}},
      {"an alias in UTF-8 is shown in code page 437",
       [](Fields& f) { f.alias = "Ren\xC3\xA9\xE2\x96\x91"; },
       {0, 0, "Ren\x82\xB0", 30, 60, true}},
      {"a character code page 437 lacks shows as ?",
       [](Fields& f) { f.alias = "\xE6\x9D\xB1 Li"; },
       {0, 0, "? Li", 30, 60, true}},
      {"a later minor version",
       [](Fields& f) { f.version = "1.12"; },
       {0, 0, "NuSkooler", 30, 60, true}},
      {"a CTerm version", [](Fields& f) { f.cterm = "1.316"; }, {0, 0, "NuSkooler", 30, 60, true}},
      {"RIPscrip Y is left to the terminal's answer",
       [](Fields& f) { f.rip = "Y"; },
       {0, 0, "NuSkooler", 30, 60, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New defaults for each case, so that changes do not add up from one case to the next.
    Fields fields;
    c.change(fields);
    ReadCleanly(fields);
    EXPECT_EQ(SessionCaller(), c.expected);
  }
}

TEST_F(BbsdevDrpTest, LineEndsAndLinesOfLaterVersions) {
  Fields f;
  for (const std::string& bytes :
       {LfLines({f.version, f.commType, f.commParameters, f.alias, f.userKey, f.width, f.height,
                 f.ansi, f.rip, f.cterm, f.logoff, f.charset, f.language, f.software, f.board,
                 f.sysop, f.access, f.node, f.operatorDisplay}),
        f.Bytes() + "a 20th line of version 1.1\r\n", f.Bytes().substr(0, f.Bytes().size() - 2)}) {
    // Read does not reset the session, and this loop does not go through ReadCleanly, so it is
    // done here.
    Current().session = DoorSession{};
    auto outcome = Read(bytes);
    ASSERT_FALSE(outcome.halted) << outcome.stderrText;
    EXPECT_EQ(SessionCaller(), (Caller{0, 0, "NuSkooler", 30, 60, true}));
    EXPECT_EQ(Current().session.dropNode, 3);
  }
}

TEST_F(BbsdevDrpTest, CharacterSetByItsIanaNameInAnyCase) {
  const std::pair<const char*, DropCharset> cases[] = {
      {"UTF-8", DropCharset::kUtf8},  {"utf-8", DropCharset::kUtf8},
      {"csUTF8", DropCharset::kUtf8}, {"IBM437", DropCharset::kCp437},
      {"cp437", DropCharset::kCp437}, {"csPC8CodePage437", DropCharset::kCp437},
  };
  // Capitals do not matter in this field. They do in the comm type, the ANSI answer and the access
  // words, where STDIO, y and Sysop are refused.
  for (const auto& [name, charset] : cases) {
    SCOPED_TRACE(name);
    Fields fields;
    fields.charset = name;
    ReadCleanly(fields);
    EXPECT_EQ(Current().session.dropCharset, charset);
  }
}

TEST_F(BbsdevDrpTest, TimeLimitIsTheWholeMinutesToTheLogoff) {
  // Fixes the zone, so that the expected minutes do not depend on where the test runs.
  testing_support::ScopedEnv utc("TZ", "UTC");
  // 2026-12-22 12:00:00 UTC, and ten seconds on.
  host::ScopedTestClock clock;
  // With the clock at 12:00:10 the seconds count, and the table can show that minutes are rounded
  // down.
  clock->AdvanceSeconds(10);
  // From 12:00:10 a logoff at 12:45:10 leaves exactly 45 minutes, and one at 12:45:09 leaves 44
  // minutes 59 seconds, read as 44. An offset is taken off first: 08:15:10-05:00 is 13:15:10 UTC,
  // 75 minutes on. A time already passed gives 0 rather than a negative limit. A year is over
  // 525,000 minutes, more than 16 bits hold, so it stops at 32767.
  const std::pair<const char*, std::int16_t> cases[] = {
      {"", 60},  // no logoff time: the default limit
      {"2026-12-22T12:45:10Z", 45},
      {"2026-12-22t12:45:09z", 44},
      {"2026-12-22 12:45:10.75Z", 45},
      {"2026-12-22T13:45:10+01:00", 45},
      {"2026-12-22T08:15:10-05:00", 75},
      {"2026-12-23T00:00:10Z", 720},
      {"2026-12-22T12:01:09Z", 0},
      {"2026-12-22T11:00:00Z", 0},  // passed: no time left
      {"2027-12-22T12:00:00Z", 32767},
      {"2028-02-29T12:00:00Z", 32767},
  };
  for (const auto& [logoff, minutes] : cases) {
    SCOPED_TRACE(logoff);
    Fields fields;
    fields.logoff = logoff;
    ReadCleanly(fields);
    EXPECT_EQ(Current().session.timeLimit, minutes);
  }
}

TEST_F(BbsdevDrpTest, SocketAndSerialHandOverTheirDescriptorAsCom1) {
  // The reader checks that the number is an open socket, so the test needs a real one. Both ends
  // stay open until the last reading that names them.
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  Fields fields;
  fields.commType = "socket";
  fields.commParameters = std::to_string(sockets[0]);
  fields.operatorDisplay = "Y";
  ReadCleanly(fields);
  // The file states no line speed. A caller handed over by descriptor is given port 1 at 115200,
  // for a socket and a serial device alike.
  EXPECT_EQ(SessionCaller(), (Caller{1, 115200, "NuSkooler", 30, 60, true}));
  EXPECT_EQ(Current().session.door32CommType, 2);
  EXPECT_EQ(Current().session.door32Handle, sockets[0]);
  EXPECT_FALSE(Current().session.headless);
  // No operator display: the standard streams are nobody's, as --headless.
  fields.operatorDisplay = "N";
  // Only the operator display differs from the reading before, so the change in headless comes
  // from that field.
  ReadCleanly(fields);
  EXPECT_TRUE(Current().session.headless);
  close(sockets[0]);
  close(sockets[1]);

  testing_support::PtyPair pty;
  // The slave side of a pseudo-terminal is a terminal device and passes as a serial one. O_NOCTTY
  // keeps it from becoming the test process's controlling terminal.
  int serial = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(serial, 0);
  fields.commType = "serial";
  fields.commParameters = std::to_string(serial);
  fields.operatorDisplay = "Y";
  ReadCleanly(fields);
  EXPECT_EQ(SessionCaller(), (Caller{1, 115200, "NuSkooler", 30, 60, true}));
  EXPECT_EQ(Current().session.door32CommType, 1);
  EXPECT_EQ(Current().session.door32Handle, serial);
  close(serial);
}

TEST_F(BbsdevDrpTest, FieldsTheDoorCannotUseAreRefusedWithTheirLine) {
  // A pipe is an open descriptor but no terminal, which shows that being open is not enough for a
  // serial device. It must stay open until the loop is done, since its number stands in both the
  // file and the expected message.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // Gives the bytes of a file that differs from the defaults by one change. It takes a function
  // pointer, so a case that needs a local variable has to build its bytes itself.
  auto with = [](void (*change)(Fields&)) {
    Fields f;
    change(f);
    return f.Bytes();
  };
  const std::string pipeText = std::to_string(pipeFds[0]);
  const std::string f = kReadFailure;
  const std::vector<Case> cases = {
      {"a byte-order mark", "\xEF\xBB\xBF" + Fields{}.Bytes(),
       f + "1: a byte-order mark, which the format's UTF-8 never has!"},
      {"18 lines", Fields{}.Bytes().substr(0, Fields{}.Bytes().size() - 3),
       f + "19: missing: the file has 18 lines, not 19!"},
      {"an empty file", "", f + "1: missing: the file has 0 lines, not 19!"},
      {"another major version", with([](Fields& x) { x.version = "2.0"; }),
       f + "1: version \"2.0\", the door reads version 1!"},
      {"no version number", with([](Fields& x) { x.version = "1"; }),
       f + "1: version \"1\" is no version number!"},
      {"an unknown comm type", with([](Fields& x) { x.commType = "fossil"; }),
       f + "2: comm type \"fossil\" is not local, stdio, socket or serial!"},
      {"a comm type in capitals", with([](Fields& x) { x.commType = "STDIO"; }),
       f + "2: comm type \"STDIO\" is not local, stdio, socket or serial!"},
      {"parameters for stdio", with([](Fields& x) { x.commParameters = "0"; }),
       f + "3: stdio takes no comm parameters!"},
      {"a socket that is no number", with([](Fields& x) {
         // -1 fails as a number, before any descriptor is looked at. The next case is a proper
         // number that nothing has open, and gets the other message.
         x.commType = "socket";
         x.commParameters = "-1";
       }),
       f + "3: \"-1\" is no descriptor!"},
      {"a socket not open", with([](Fields& x) {
         x.commType = "socket";
         x.commParameters = "999999";
       }),
       f + "3: descriptor 999999 is no open socket!"},
      {"a serial device given by its path", with([](Fields& x) {
         // The field takes a descriptor that is already open. The door does not open a device by
         // its path.
         x.commType = "serial";
         x.commParameters = "/dev/ttyS0";
       }),
       f + "3: \"/dev/ttyS0\" is no descriptor!"},
      {"a pipe as a serial device",
       [&pipeText] {
         // Built in a lambda called on the spot, because it captures pipeText and so cannot be
         // passed to with.
         Fields x;
         x.commType = "serial";
         x.commParameters = pipeText;
         return x.Bytes();
       }(),
       f + "3: descriptor " + pipeText + " is no open serial device!"},
      {"no alias", with([](Fields& x) { x.alias = "  "; }), f + "4: no alias!"},
      {"an alias not in UTF-8", with([](Fields& x) { x.alias = "Ren\xE9"; }), f + "4: not UTF-8!"},
      {"a tab in the alias", with([](Fields& x) { x.alias = "Ann\tLee"; }),
       f + "4: a control character!"},
      {"no user key", with([](Fields& x) { x.userKey = ""; }), f + "5: no user key!"},
      {"width 0", with([](Fields& x) { x.width = "0"; }),
       f + "6: width \"0\" is no number of columns!"},
      {"width with letters", with([](Fields& x) { x.width = "80x"; }),
       f + "6: width \"80x\" is no number of columns!"},
      {"no height", with([](Fields& x) { x.height = ""; }),
       f + "7: height \"\" is no number of rows!"},
      {"ANSI in lower case", with([](Fields& x) { x.ansi = "y"; }),
       f + "8: ANSI \"y\" is neither Y nor N!"},
      {"no RIPscrip answer", with([](Fields& x) { x.rip = ""; }),
       f + "9: RIPscrip \"\" is neither Y nor N!"},
      {"a CTerm version with letters", with([](Fields& x) { x.cterm = "v1.3"; }),
       f + "10: CTerm version \"v1.3\" is no version!"},
      {"a logoff time without a zone", with([](Fields& x) { x.logoff = "2026-12-22T12:45:00"; }),
       f + "11: logoff time \"2026-12-22T12:45:00\" is no RFC 3339 date and time!"},
      {"a day the month lacks", with([](Fields& x) { x.logoff = "2027-02-29T12:00:00Z"; }),
       f + "11: logoff time \"2027-02-29T12:00:00Z\" is no RFC 3339 date and time!"},
      {"an unknown character set", with([](Fields& x) { x.charset = "KOI8-R"; }),
       f + "12: character set \"KOI8-R\" is neither UTF-8 nor IBM437!"},
      {"no character set", with([](Fields& x) { x.charset = ""; }),
       f + "12: character set \"\" is neither UTF-8 nor IBM437!"},
      {"an access no board writes", with([](Fields& x) { x.access = "Sysop"; }),
       f + "17: access \"Sysop\" is not sysop, cosysop or a level!"},
      {"a negative access", with([](Fields& x) { x.access = "-5"; }),
       f + "17: access \"-5\" is not sysop, cosysop or a level!"},
      {"node 0", with([](Fields& x) { x.node = "0"; }), f + "18: node \"0\" is no node number!"},
      {"an operator display neither Y nor N", with([](Fields& x) { x.operatorDisplay = "yes"; }),
       f + "19: operator display \"yes\" is neither Y nor N!"},
      {"a line longer than 255 bytes",
       [] {
         Fields x;
         // One byte over the limit, the shortest line that is refused.
         x.board = std::string(256, 'B');
         return x.Bytes();
       }(),
       f + "15: longer than 255 bytes!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(c.bytes, c.message);
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// Start-up finds the file through --drop, else BBSDEV_DRP, else in the
// configuration's drop directory.
class BbsdevStartupTest : public DoorTest {
 protected:
  BbsdevStartupTest() {
    // The first line names the drop file type, here in small letters, the second the drop
    // directory. The empty third line leaves the board's name to the drop file.
    WriteFile("ganvix.cfg", CrLfLines({"bbsdev", "C:\\cfgdrop", "", "unused", "0", "C:\\BBS"}));
    Fields inDirectory;
    // The three files differ in their alias alone, so the caller's name tells which of them was
    // read. All three exist in every test of this class, so a wrong choice shows as a wrong name
    // and not as a file not found.
    inDirectory.alias = "From The Directory";
    WriteFile("cfgdrop/BBSDEV.DRP", inDirectory.Bytes());
    Fields inVariable;
    inVariable.alias = "From The Variable";
    elsewhere_.Write("node3/BBSDEV.DRP", inVariable.Bytes());
    Fields onCommandLine;
    onCommandLine.alias = "From The Command Line";
    WriteFile("given/bbsdev.drp", onCommandLine.Bytes());
  }

  // Runs the start-up path from the arguments to the session and returns the caller's name.
  // Parsing happens inside the capture too, so a halt there is also reported. The session is not
  // reset here: a test that calls this twice must do so in between, or a name from the first call
  // could pass for the second.
  std::string Alias(std::vector<const char*> args) {
    // The parser expects the program's name as the first argument, as main receives it.
    args.insert(args.begin(), "ganvix");
    auto outcome = RunCapturingHalt(
        [&args] { ReadDoorConfig(ParseCommandLine(static_cast<int>(args.size()), args.data())); });
    EXPECT_FALSE(outcome.halted) << outcome.stderrText;
    return std::string(Current().session.userName.view());
  }

  // A path of the host system, not of the door's drive C:, as a board would put it in the
  // variable.
  std::string VariablePath() const { return elsewhere_.At("node3/BBSDEV.DRP"); }

 private:
  testing_support::TempDir elsewhere_;
};

TEST_F(BbsdevStartupTest, FoundThroughTheDropOptionTheVariableOrTheDirectory) {
  EXPECT_EQ(Alias({"C:\\ganvix.cfg"}), "From The Directory");
  {
    // Stays set until the end of the block, so the --drop call below shows the option winning over
    // a variable that names a good file.
    testing_support::ScopedEnv variable("BBSDEV_DRP", VariablePath().c_str());
    Current().session = DoorSession{};
    EXPECT_EQ(Alias({"C:\\ganvix.cfg"}), "From The Variable");
    // The board's name comes from the file when line 3 is empty.
    EXPECT_EQ(Current().session.bbsName, "Xibalba \xAB");
    Current().session = DoorSession{};
    EXPECT_EQ(Alias({"C:\\ganvix.cfg", "--drop", "C:\\given\\bbsdev.drp"}),
              "From The Command Line");
  }
  // A variable that is set but empty counts as not set: the search goes on to the drop directory
  // instead of failing on an empty path.
  testing_support::ScopedEnv empty("BBSDEV_DRP", "");
  Current().session = DoorSession{};
  EXPECT_EQ(Alias({"C:\\ganvix.cfg"}), "From The Directory");
}

// Line 14, the board software, is kept for the user file's diagnostic.
TEST_F(BbsdevStartupTest, TheBoardSoftwareIsKept) {
  Fields mystic;
  mystic.software = "Mystic BBS 1.12";
  WriteFile("cfgdrop/BBSDEV.DRP", mystic.Bytes());
  // The user base state is shared by the whole process. It is cleared before the reading, so that
  // the kind found below comes from this file, and again at the end, so that later tests do not
  // inherit it.
  userfile::UserBaseInUse() = userfile::UserBaseState{};
  // The default alias shows that the file just written over the constructor's was read.
  EXPECT_EQ(Alias({"C:\\ganvix.cfg"}), "NuSkooler");
  EXPECT_EQ(Current().session.dropBoardSoftware, "Mystic BBS 1.12");
  // The kind is found from the software line, "Mystic BBS 1.12", although that line carries a
  // version as well.
  EXPECT_EQ(userfile::UserBaseInUse().dropBoardKind, userfile::FindUserBaseKind("MYSTIC"));
  userfile::UserBaseInUse() = userfile::UserBaseState{};
}

TEST_F(BbsdevStartupTest, TheVariableIsOnlyForBbsdevDrp) {
  // Replaces the constructor's configuration with one for another drop file type. The variable
  // still names a readable BBSDEV.DRP, so if it were used here the name would be "From The
  // Variable".
  WriteFile("ganvix.cfg", CrLfLines({"DOOR32", "C:\\cfgdrop", "", "unused", "0", "C:\\BBS"}));
  WriteFile("cfgdrop/door32.sys",
            CrLfLines({"0", "0", "0", "Board", "1", "Door Caller", "dc", "20", "30", "1", "2"}));
  testing_support::ScopedEnv variable("BBSDEV_DRP", VariablePath().c_str());
  EXPECT_EQ(Alias({"C:\\ganvix.cfg"}), "Door Caller");
}

TEST_F(BbsdevStartupTest, AMissingFileNamedByTheVariableIsNamedAsGiven) {
  // The drop directory holds a good file, but a path given in the variable is final: start-up
  // halts instead of falling back to the directory.
  testing_support::ScopedEnv variable("BBSDEV_DRP", "/nowhere/node1/BBSDEV.DRP");
  auto outcome = RunCapturingHalt([] {
    const char* args[] = {"ganvix", "C:\\ganvix.cfg"};
    ReadDoorConfig(ParseCommandLine(2, args));
  });
  EXPECT_TRUE(outcome.halted);
  EXPECT_EQ(outcome.exitCode, kStartupFailureExitCode);
  // The path appears with its own slashes and capitals, unlike a path on the door's drive, which
  // kReadFailure shows in DOS form. The whole message fits in one row, so no wrapping is needed.
  EXPECT_EQ(ScreenText(), "\xFE ERROR: /nowhere/node1/BBSDEV.DRP not found!");
}

}  // namespace
}  // namespace door

/*
 * Checks how the door's readers turn a board's drop file into the caller's session, and what they
 * say when they cannot. Builders such as DoorSys and ChainTxt lay out a well-formed file with the
 * telling lines as parameters, so a case can spoil a single line. The fixture writes the bytes to
 * the temporary drive C:, points the session's dropPath there and runs the reader. Results come
 * back through the shared door::Current().session, or after a halt through standard error and the
 * screen, so state has to be put back between cases.
 */
#include "door/drop_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/config.h"
#include "door/door.h"
#include "door/door_test_support.h"
#include "support/caller.h"
#include "support/failing_file_system.h"
#include "support/fresh_machine.h"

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

using Reader = void (*)();

// A drop file in C:\DROP\ (the dropPath the readers see), read by one reader.
struct DropCase {
  const char* name;
  std::string bytes;
  Caller expected;
};

// A drop file that fails to read, with the message after the mark.
struct FailCase {
  const char* name;
  std::string bytes;
  std::string message;
};

class DropFileTest : public DoorTest {
 protected:
  DropFileTest() { drive().MakeDir("drop"); }

  door_test::StartupOutcome Read(Reader reader) {
    door::Current().session.dropPath = "C:\\drop\\";
    return RunCapturingHalt(reader);
  }

  // Runs cases that must read without a halt. The expected Caller is written as port, rate, name,
  // security, minutes and graphics.
  void ExpectCallers(Reader reader, const char* fileName, const std::vector<DropCase>& cases) {
    for (const DropCase& c : cases) {
      SCOPED_TRACE(c.name);
      // A reader may leave a field alone when its line is missing, so a value of the case before
      // could pass as this file's; a new session shows it as 0, empty or false.
      door::Current().session = door::DoorSession{};
      WriteFile(std::string("drop/") + fileName, c.bytes);
      auto outcome = Read(reader);
      EXPECT_FALSE(outcome.halted) << outcome.stderrText;
      EXPECT_EQ(SessionCaller(), c.expected);
    }
  }

  // Runs cases that must halt, and checks the message in both places it goes to: UTF-8 on standard
  // error, and with the single byte FE as its mark on the screen.
  void ExpectFailures(Reader reader, const char* fileName, const std::vector<FailCase>& cases) {
    for (const FailCase& c : cases) {
      SCOPED_TRACE(c.name);
      // ScreenText is compared whole, so a message left from the case before would fail this one.
      testing_support::FreshMachine();
      WriteFile(std::string("drop/") + fileName, c.bytes);
      auto outcome = Read(reader);
      EXPECT_TRUE(outcome.halted);
      EXPECT_EQ(outcome.exitCode, 1);
      EXPECT_EQ(outcome.stderrText, FailureOnStderr(c.message));
      EXPECT_EQ(ScreenText(), "\xFE " + c.message);
    }
  }
};

// The 20 lines of DOOR.SYS the door looks at, with lines 1, 2, 4, 10, 15, 19
// and 20 given.
std::string DoorSys(std::string_view port, std::string_view rate, std::string_view node,
                    std::string_view name, std::string_view security, std::string_view minutes,
                    std::string_view graphics) {
  return CrLfLines({port,     rate, "8",        node,       "Y",        "Y",        "N",
                    "Y",      "N",  name,       "Town, ST", "555-1212", "555-1213", "secret",
                    security, "12", "01/02/94", "3600",     minutes,    graphics});
}

// Port 0 means a local caller: the rate line is then not even parsed and the rate is 0. The
// graphics line must be exactly GR, so gr and NG both give false.
TEST_F(DropFileTest, DoorSysFillsTheCaller) {
  ExpectCallers(
      ReadDoorSys, "DOOR.SYS",
      {
          {"remote ANSI caller",
           DoorSys("COM2:", "14400", "1", "Ann Lee", "50", "30", "GR"),
           {2, 14400, "Ann Lee", 50, 30, true}},
          {"COM0 ignores the rate line",
           DoorSys("COM0:", "38400", "1", "Sysop", "255", "60", "GR"),
           {0, 0, "Sysop", 255, 60, true}},
          {"COM0 does not even check the rate line",
           DoorSys("COM0:", "fast", "1", "Sysop", "255", "60", "GR"),
           {0, 0, "Sysop", 255, 60, true}},
          {"gr in lower case",
           DoorSys("COM1:", "2400", "1", "Bo", "10", "5", "gr"),
           {1, 2400, "Bo", 10, 5, false}},
          {"NG graphics",
           DoorSys("COM1:", "2400", "1", "Bo", "10", "5", "NG"),
           {1, 2400, "Bo", 10, 5, false}},
          {"16-bit fields keep their low bits, the rate stays whole",
           DoorSys("COM1:", "70000", "1", "Bo", "70000", "65535", "GR"),
           {1, 70000, "Bo", 4464, -1, true}},
          {"time line of 0",
           DoorSys("COM1:", "2400", "1", "Bo", "10", "0", "GR"),
           {1, 2400, "Bo", 10, 0, true}},
          {"port without a colon", CrLfLines({"COM3", "9600"}), {3, 9600, "", 0, 0, false}},
          {"port line too short", CrLfLines({"COM", "9600"}), {0, 0, "", 0, 0, false}},
          {"port letter", CrLfLines({"COMX:", "9600"}), {0, 0, "", 0, 0, false}},
          {"19 lines leave the graphics line empty",
           CrLfLines({"COM1:", "2400", "8", "1", "", "", "", "", "", "Bo", "", "", "", "", "10", "",
                      "", "", "20"}),
           {1, 2400, "Bo", 10, 20, false}},
          {"an empty node line takes the next line's number, and the rest slides",
           CrLfLines({"COM1:", "2400", "8", "", "7",  "a", "b", "c", "d",  "name?", "Bo",
                      "",      "",     "",  "", "10", "",  "",  "",  "20", "GR"}),
           {1, 2400, "Bo", 10, 20, true}},
          {"LF line ends",
           LfLines({"COM1:", "2400", "8", "1", "",   "", "", "", "",   "Bo",
                    "",      "",     "",  "",  "10", "", "", "", "20", "GR"}),
           {1, 2400, "Bo", 10, 20, true}},
      });
}

// Line 21 is the caller's screen length. It is a low-ranking statement of the
// size: whatever the line holds, the rest of the caller stays as read and
// nothing fails.
TEST_F(DropFileTest, DoorSysLine21IsTheScreenLength) {
  const std::string twenty = DoorSys("COM1:", "2400", "1", "Bo", "10", "5", "GR");
  struct Case {
    const char* name;
    std::string bytes;
    // 0 stands for no usable length: a missing or empty line, text, a negative number or a number
    // followed by a blank. A leading blank is passed over, and 500 is kept as the file states it.
    std::int32_t rows;
  } cases[] = {
      {"25", twenty + "25\r\n", 25},
      {"23, then the other lines of a full DOOR.SYS", twenty + "23\r\nN\r\nY\r\n", 23},
      {"a leading blank", twenty + " 50\r\n", 50},
      {"out of range stays as stated", twenty + "500\r\n", 500},
      {"20 lines: not stated", twenty, 0},
      {"empty", twenty + "\r\nN\r\n", 0},
      {"not a number", twenty + "long\r\n", 0},
      {"negative", twenty + "-24\r\n", 0},
      {"a trailing blank", twenty + "24 \r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    door::Current().session = door::DoorSession{};
    WriteFile("drop/DOOR.SYS", c.bytes);
    auto outcome = Read(ReadDoorSys);
    EXPECT_FALSE(outcome.halted) << outcome.stderrText;
    EXPECT_EQ(door::Current().session.doorSysScreenRows, c.rows);
    EXPECT_EQ(SessionCaller(), (Caller{1, 2400, "Bo", 10, 5, true}));
    EXPECT_EQ(door::Current().session.dropScreenRows, 0) << "the drop file's own size is apart";
  }
}

TEST_F(DropFileTest, DoorSysFailures) {
  const std::string p = "C:\\DROP\\";
  // DOOR.SYS has its own wording for a failed read; the tests of the other formats expect ERROR
  // reading from file.
  const std::string readFail = "ERROR: Could not read from file: " + p + "DOOR.SYS";
  // Nothing may follow the whole number on a number line: 2400a and 5.5 both halt the reader. The
  // node is checked too, though Caller does not show it.
  ExpectFailures(
      ReadDoorSys, "DOOR.SYS",
      {
          {"rate with a letter", DoorSys("COM1:", "2400a", "1", "Bo", "10", "5", "GR"), readFail},
          {"node not a number", DoorSys("COM1:", "2400", "one", "Bo", "10", "5", "GR"), readFail},
          {"security not a number", DoorSys("COM1:", "2400", "1", "Bo", "high", "5", "GR"),
           readFail},
          {"minutes not a number", DoorSys("COM1:", "2400", "1", "Bo", "10", "5.5", "GR"),
           readFail},
      });
}

std::string Dorinfo(std::string_view port, std::string_view rate, std::string_view first,
                    std::string_view last, std::string_view graphics, std::string_view security,
                    std::string_view minutes) {
  return CrLfLines({"Board", "Sys", "Op", port, rate, "0", first, last, "Town, ST", graphics,
                    security, minutes});
}

// The rate ends at the first blank, so 2400 BAUD,N,8,1 gives 2400. The user name is first name,
// blank, last name, and the blank stays even when the last name is empty.
TEST_F(DropFileTest, DorinfoFillsTheCaller) {
  // The long name is cut at 255 bytes: 200 of a, one blank and 54 of b. Graphics is matched as
  // text, not as a number: 1 and 2 give true, but 02 does not.
  ExpectCallers(
      ReadDorinfo, "DORINFO1.DEF",
      {
          {"classic",
           Dorinfo("COM2", "2400 BAUD,N,8,1", "Ann", "Lee", "1", "20", "45"),
           {2, 2400, "Ann Lee", 20, 45, true}},
          {"rate then blank and settings",
           Dorinfo("COM1", "2400 N81", "A", "B", "0", "1", "2"),
           {1, 2400, "A B", 1, 2, false}},
          {"local",
           Dorinfo("COM0", "0 BAUD,N,8,1", "A", "B", "1", "1", "2"),
           {0, 0, "A B", 1, 2, true}},
          {"empty last name keeps the blank",
           Dorinfo("COM1", "9600", "anubis", "", "1", "0", "19"),
           {1, 9600, "anubis ", 0, 19, true}},
          {"the name is cut to 255",
           Dorinfo("COM1", "9600", std::string(200, 'a'), std::string(200, 'b'), "1", "0", "19"),
           {1, 9600, std::string(200, 'a') + " " + std::string(54, 'b'), 0, 19, true}},
          {"graphics 2 is ANSI colour in the RBBS convention",
           Dorinfo("COM1", "9600", "A", "B", "2", "0", "19"),
           {1, 9600, "A B", 0, 19, true}},
          {"graphics 3 is none",
           Dorinfo("COM1", "9600", "A", "B", "3", "0", "19"),
           {1, 9600, "A B", 0, 19, false}},
          {"graphics 02 is none",
           Dorinfo("COM1", "9600", "A", "B", "02", "0", "19"),
           {1, 9600, "A B", 0, 19, false}},
      });
  // Read from the session the last case left behind, since the runner clears it before a case and
  // not after.
  EXPECT_EQ(door::Current().session.dropBbsName, "Board");
}

// The names come in the order in which the reader tries them. Nodes 0 and 1 share DORINFO1.DEF,
// and from node 10 to 36 one or two letter names follow the decimal one.
TEST(DorinfoNamesTest, NodeNamesTheFileDecimalThenAsEnigmaThenAsOlderBoards) {
  struct Case {
    int node;
    std::vector<std::string> names;
  };
  // The first letter scheme has 0 for node 10 and A for node 11, so node 36 is Z (11 + 25). The
  // second has A for node 10 and runs out one node sooner, at 35. Node 36 therefore has two names,
  // and node 37 only the decimal one.
  const Case cases[] = {
      {0, {"DORINFO1.DEF"}},
      {1, {"DORINFO1.DEF"}},
      {2, {"DORINFO2.DEF"}},
      {9, {"DORINFO9.DEF"}},
      {10, {"DORINFO10.DEF", "DORINFO0.DEF", "DORINFOA.DEF"}},
      {11, {"DORINFO11.DEF", "DORINFOA.DEF", "DORINFOB.DEF"}},
      {12, {"DORINFO12.DEF", "DORINFOB.DEF", "DORINFOC.DEF"}},
      {35, {"DORINFO35.DEF", "DORINFOY.DEF", "DORINFOZ.DEF"}},
      {36, {"DORINFO36.DEF", "DORINFOZ.DEF"}},
      {37, {"DORINFO37.DEF"}},
      {250, {"DORINFO250.DEF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    std::vector<std::string> names;
    for (const text::Text& name : DorinfoNamesForNode(c.node)) names.emplace_back(name.view());
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(DropFileTest, DorinfoOfTheCommandLineNode) {
  struct Case {
    int node;
    std::vector<const char*> files;  // each written with the file's name as its user name
    const char* read;                // the file read, "" when none is found
  };
  // Names match without regard to case: for node 10 dorinfo0.def wins over DORINFOA.DEF because
  // its scheme comes first. DORINFO1.DEF is no fallback, so node 3 with only that file finds
  // nothing, and the message then names the decimal form.
  const Case cases[] = {
      {2, {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO2.DEF"},
      {12, {"DORINFO12.DEF", "DORINFOC.DEF"}, "DORINFO12.DEF"},
      {12, {"dorinfoc.def"}, "dorinfoc.def"},
      {10, {"DORINFO1.DEF", "DORINFO0.DEF"}, "DORINFO0.DEF"},
      {10, {"dorinfo0.def", "DORINFOA.DEF"}, "dorinfo0.def"},
      {11, {"DORINFOa.DEF"}, "DORINFOa.DEF"},
      {11, {"DORINFOa.DEF", "DORINFOB.DEF"}, "DORINFOa.DEF"},
      {11, {"DORINFOB.DEF"}, "DORINFOB.DEF"},
      {12, {"DORINFOb.DEF"}, "DORINFOb.DEF"},
      {12, {"DORINFO1.DEF", "DORINFOD.DEF"}, ""},
      {3, {"DORINFO1.DEF"}, ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    door::Current().session = door::DoorSession{};
    testing_support::FreshMachine();
    std::string dir = "node" + std::to_string(++index);
    drive().MakeDir(dir);
    for (const char* file : c.files)
      WriteFile(dir + "/" + file, Dorinfo("COM1", "9600", file, "x", "1", "5", "6"));
    // Set after the session was replaced, which would have cleared it. Read is not used here, as
    // it would put dropPath back to C:\drop\.
    door::Current().session.commandLineNode = c.node;
    door::Current().session.dropPath = text::Text("C:\\" + dir + "\\");
    auto outcome = RunCapturingHalt(ReadDorinfo);
    if (*c.read == '\0') {
      EXPECT_TRUE(outcome.halted);
      EXPECT_EQ(outcome.stderrText,
                FailureOnStderr("ERROR: C:\\NODE" + std::to_string(index) + "\\DORINFO" +
                                std::to_string(c.node) + ".DEF not found!"));
    } else {
      EXPECT_FALSE(outcome.halted) << outcome.stderrText;
      EXPECT_EQ(door::Current().session.userName, std::string(c.read) + " x");
    }
  }
}

// The eleven lines of DOOR32.SYS.
std::string Door32Sys(std::string_view commType, std::string_view handle, std::string_view rate,
                      std::string_view name, std::string_view security, std::string_view minutes,
                      std::string_view emulation, std::string_view node) {
  return CrLfLines({commType, handle, rate, "Mystic 1.12", "7", name, "alias", security, minutes,
                    emulation, node});
}

// Unlike the COM0 cases of DOOR.SYS, comm type 0 gives port 0 but keeps the rate. Comm types 1 and
// 2 both give port 1, whatever the handle.
TEST_F(DropFileTest, Door32SysFillsTheCaller) {
  // A remote caller whose rate line is 0 gets 115200. Emulation 1 and 4 count as ANSI while 0 and
  // 5 do not. The 16-bit fields wrap as in DOOR.SYS: 70000 to 4464 and 65535 to -1.
  ExpectCallers(ReadDoor32Sys, "door32.sys",
                {
                    {"telnet caller on a socket",
                     Door32Sys("2", "5", "38400", "Ann Lee", "50", "30", "1", "3"),
                     {1, 38400, "Ann Lee", 50, 30, true}},
                    {"serial caller without ANSI",
                     Door32Sys("1", "0", "2400", "Bo", "10", "5", "0", "1"),
                     {1, 2400, "Bo", 10, 5, false}},
                    {"local: no port, the rate kept for a caller on the standard streams",
                     Door32Sys("0", "0", "38400", "Sysop", "255", "60", "1", "1"),
                     {0, 38400, "Sysop", 255, 60, true}},
                    {"AVATAR, RIPscrip and full emulation are ANSI too",
                     Door32Sys("2", "-1", "115200", "Bo", "10", "5", "4", "1"),
                     {1, 115200, "Bo", 10, 5, true}},
                    {"emulation 5 is none",
                     Door32Sys("2", "-1", "115200", "Bo", "10", "5", "5", "1"),
                     {1, 115200, "Bo", 10, 5, false}},
                    {"a remote caller without a rate",
                     Door32Sys("2", "-1", "0", "Bo", "10", "5", "1", "1"),
                     {1, 115200, "Bo", 10, 5, true}},
                    {"16-bit fields keep their low bits",
                     Door32Sys("2", "-1", "70000", "Bo", "70000", "65535", "1", "1"),
                     {1, 70000, "Bo", 4464, -1, true}},
                });
  EXPECT_EQ(door::Current().session.door32CommType, 2);
  EXPECT_EQ(door::Current().session.dropBbsName, "Mystic 1.12");
}

TEST_F(DropFileTest, Door32SysGivesTheLineAndTheNode) {
  WriteFile("drop/DOOR32.SYS", Door32Sys("2", "7", "38400", "Ann", "50", "30", "1", "4"));
  auto outcome = Read(ReadDoor32Sys);
  ASSERT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.door32CommType, 2);
  EXPECT_EQ(door::Current().session.door32Handle, 7);
  EXPECT_EQ(door::Current().session.dropNode, 4);
  // No command line node is set yet, so the drop file's 4 is used; once commandLineNode is 9, that
  // goes first.
  EXPECT_EQ(NodeNumber(), 4);
  door::Current().session.commandLineNode = 9;
  EXPECT_EQ(NodeNumber(), 9);
}

TEST_F(DropFileTest, Door32SysFailures) {
  const std::string readFail = "ERROR reading from file: C:\\DROP\\DOOR32.SYS!";
  // A comm type of 3 parses as a number but is refused like text, so the reader checks its range
  // as well.
  ExpectFailures(
      ReadDoor32Sys, "door32.sys",
      {
          {"comm type not a number", Door32Sys("telnet", "5", "38400", "Bo", "1", "2", "1", "1"),
           readFail},
          {"comm type no board writes", Door32Sys("3", "5", "38400", "Bo", "1", "2", "1", "1"),
           readFail},
          {"handle not a number", Door32Sys("2", "x", "38400", "Bo", "1", "2", "1", "1"), readFail},
          {"rate not a number", Door32Sys("2", "5", "fast", "Bo", "1", "2", "1", "1"), readFail},
          {"security not a number", Door32Sys("2", "5", "38400", "Bo", "x", "2", "1", "1"),
           readFail},
          {"minutes not a number", Door32Sys("2", "5", "38400", "Bo", "1", "2.5", "1", "1"),
           readFail},
          {"emulation not a number", Door32Sys("2", "5", "38400", "Bo", "1", "2", "ANSI", "1"),
           readFail},
          {"node not a number", Door32Sys("2", "5", "38400", "Bo", "1", "2", "1", "n1"), readFail},
      });
}

TEST_F(DropFileTest, DorinfoFailures) {
  // No exclamation mark at the end here, unlike the other formats with the wording ERROR reading
  // from file.
  const std::string readFail = "ERROR reading from file: C:\\DROP\\DORINFO1.DEF";
  ExpectFailures(
      ReadDorinfo, "DORINFO1.DEF",
      {
          {"comma straight after the rate", Dorinfo("COM1", "2400,N,8,1", "A", "B", "1", "1", "2"),
           readFail},
          {"security not a number", Dorinfo("COM1", "2400", "A", "B", "1", "x", "2"), readFail},
          {"minutes not a number", Dorinfo("COM1", "2400", "A", "B", "1", "1", "2min"), readFail},
      });
}

std::string Callinfo(std::string_view name, std::string_view rateCode, std::string_view security,
                     std::string_view minutes, std::string_view colour, std::string_view port,
                     std::string_view node) {
  std::string bytes = CrLfLines({name, rateCode, "pw", security, minutes, colour});
  for (int line = 7; line <= 28; ++line) bytes += "x\r\n";
  bytes += CrLfLines({port, "", "", "", "", "", node});
  return bytes;
}

TEST_F(DropFileTest, CallinfoFillsTheCaller) {
  struct RateCase {
    const char* code;
    std::int32_t rate;
  };
  // Codes 0 to 4 choose a rate, while 5, 6 and -1 give 0. A line that is empty, is text or has a
  // trailing blank counts as code 0 and so gives 2400 instead of failing. 65539 is kept in 16
  // bits, 65539 - 65536 = 3, hence 9600.
  const RateCase rates[] = {{"0", 2400},  {"1", 300},   {"2", 1200},    {"3", 9600},
                            {"4", 19200}, {"5", 0},     {"6", 0},       {"-1", 0},
                            {"", 2400},   {"3 ", 2400}, {"fast", 2400}, {"65539", 9600}};
  std::vector<DropCase> cases;
  for (const RateCase& r : rates) {
    cases.push_back({r.code,
                     Callinfo("Ann Lee", r.code, "20", "45", "COLOR", "COM2", "1"),
                     {2, r.rate, "Ann Lee", 20, 45, true}});
  }
  cases.push_back(
      {"MONO", Callinfo("A", "3", "1", "2", "MONO", "COM1", "1"), {1, 9600, "A", 1, 2, false}});
  cases.push_back(
      {"color", Callinfo("A", "3", "1", "2", "color", "COM1", "1"), {1, 9600, "A", 1, 2, false}});
  cases.push_back({"ends after line 6",
                   CrLfLines({"A", "4", "", "1", "2", "COLOR"}),
                   {0, 19200, "A", 1, 2, true}});
  ExpectCallers(ReadCallinfo, "CALLINFO.BBS", cases);
}

TEST_F(DropFileTest, CallinfoFailures) {
  const std::string readFail = "ERROR reading from file: C:\\DROP\\CALLINFO.BBS!";
  // The rate code has no case here, because a code that is no number is read as 0. A lone minus
  // sign is no number either.
  ExpectFailures(ReadCallinfo, "CALLINFO.BBS",
                 {
                     {"security", Callinfo("A", "3", "x", "2", "COLOR", "COM1", "1"), readFail},
                     {"minutes", Callinfo("A", "3", "1", "-", "COLOR", "COM1", "1"), readFail},
                     {"node", Callinfo("A", "3", "1", "2", "COLOR", "COM1", "node1"), readFail},
                 });
}

std::string Sfdoors(std::string_view name, std::string_view rate, std::string_view port,
                    std::string_view minutes, std::string_view ansi, std::string_view security,
                    std::string_view node) {
  std::string bytes =
      CrLfLines({"17", name, "Ann", "Lee", rate, port, minutes, "x", "x", ansi, security});
  for (int line = 12; line <= 23; ++line) bytes += "x\r\n";
  return bytes + CrLfLines({node});
}

TEST_F(DropFileTest, SfdoorsFillsTheCaller) {
  // The port is a bare number here, kept in 16 bits: 65537 - 65536 = 1. ANSI needs the exact word
  // TRUE, and True gives false.
  ExpectCallers(ReadSfdoors, "SFDOORS.DAT",
                {
                    {"TRUE",
                     Sfdoors("ANN LEE", "14400", "2", "45", "TRUE", "30", "1"),
                     {2, 14400, "ANN LEE", 30, 45, true}},
                    {"True",
                     Sfdoors("ANN LEE", "14400", "2", "45", "True", "30", "1"),
                     {2, 14400, "ANN LEE", 30, 45, false}},
                    {"local",
                     Sfdoors("SYSOP", "0", "0", "999", "FALSE", "255", "1"),
                     {0, 0, "SYSOP", 255, 999, false}},
                    {"port number kept in 16 bits",
                     Sfdoors("A", "2400", "65537", "1", "TRUE", "1", "1"),
                     {1, 2400, "A", 1, 1, true}},
                });
}

TEST_F(DropFileTest, SfdoorsFailures) {
  const std::string readFail = "ERROR reading from file: C:\\DROP\\SFDOORS.DAT!";
  ExpectFailures(ReadSfdoors, "SFDOORS.DAT",
                 {
                     {"rate", Sfdoors("A", "2400bps", "1", "1", "TRUE", "1", "1"), readFail},
                     {"port", Sfdoors("A", "2400", "COM1", "1", "TRUE", "1", "1"), readFail},
                     {"minutes", Sfdoors("A", "2400", "1", "x", "TRUE", "1", "1"), readFail},
                     {"security", Sfdoors("A", "2400", "1", "1", "TRUE", "x", "1"), readFail},
                     {"node", Sfdoors("A", "2400", "1", "1", "TRUE", "1", "x"), readFail},
                 });
}

std::string ChainTxt(std::string_view name, std::string_view security, std::string_view ansi,
                     std::string_view seconds, std::string_view rate, std::string_view port) {
  return CrLfLines(
      {"1",   "ALIAS",  name, "",  "30", "M", "0.00",  "01/01/94",           "80",
       "25",  security, "0",  "0", ansi, "1", seconds, "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\",
       "LOG", rate,     port});
}

TEST_F(DropFileTest, ChainTxtFillsTheCaller) {
  struct TimeCase {
    const char* seconds;
    std::int16_t minutes;
  };
  // Division by 60 drops the rest towards zero: 3599 gives 59 and -119 gives -1. 40000 seconds are
  // more than a signed 16-bit value holds, so the division comes before the cut to 16 bits.
  // 4000000 / 60 = 66666, which then wraps to 66666 - 65536 = 1130.
  const TimeCase times[] = {{"3599", 59},   {"3600", 60}, {"59", 0},
                            {"40000", 666}, {"-119", -1}, {"4000000", 1130}};
  std::vector<DropCase> cases;
  for (const TimeCase& t : times) {
    cases.push_back({t.seconds,
                     ChainTxt("Ann Lee", "30", "1", t.seconds, "2400", "1"),
                     {1, 2400, "Ann Lee", 30, t.minutes, true}});
  }
  cases.push_back({"rate 0 is local, the port stays",
                   ChainTxt("A", "1", "0", "60", "0", "2"),
                   {2, 0, "A", 1, 1, false}});
  ExpectCallers(ReadChainTxt, "CHAIN.TXT", cases);
}

TEST_F(DropFileTest, ChainTxtFailures) {
  const std::string readFail = "ERROR reading from file: C:\\DROP\\CHAIN.TXT!";
  ExpectFailures(ReadChainTxt, "CHAIN.TXT",
                 {
                     {"decimal seconds", ChainTxt("A", "1", "1", "2259.58", "2400", "1"), readFail},
                     {"security", ChainTxt("A", "x", "1", "60", "2400", "1"), readFail},
                     {"rate", ChainTxt("A", "1", "1", "60", "x", "1"), readFail},
                     {"port", ChainTxt("A", "1", "1", "60", "2400", "COM1"), readFail},
                 });
}

std::string TribbsSys(std::string_view name, std::string_view security, std::string_view ansi,
                      std::string_view minutes, std::string_view node, std::string_view port,
                      std::string_view rate) {
  return CrLfLines({"7", name, "pw", security, "N", ansi, minutes, "555-1212", "Town, ST",
                    "01/01/94", node, port, rate});
}

TEST_F(DropFileTest, TribbsSysFillsTheCaller) {
  // ANSI needs a capital Y. The file of seven lines stops before node, port and rate, and port and
  // rate stay 0 without a failure. The last line counts even without a line end, so 9600 is read.
  ExpectCallers(ReadTribbsSys, "TRIBBS.SYS",
                {
                    {"remote",
                     TribbsSys("Ann Lee", "30", "Y", "45", "1", "1", "14400"),
                     {1, 14400, "Ann Lee", 30, 45, true}},
                    {"y in lower case",
                     TribbsSys("Ann Lee", "30", "y", "45", "1", "1", "14400"),
                     {1, 14400, "Ann Lee", 30, 45, false}},
                    {"local",
                     TribbsSys("Sysop", "255", "Y", "1440", "1", "0", "0"),
                     {0, 0, "Sysop", 255, 1440, true}},
                    {"ends before the rate",
                     CrLfLines({"7", "Bo", "pw", "9", "N", "Y", "45"}),
                     {0, 0, "Bo", 9, 45, true}},
                    {"LF line ends, last line without one",
                     "7\nBo\npw\n9\nN\nY\n45\n\n\n\n1\n2\n9600",
                     {2, 9600, "Bo", 9, 45, true}},
                });
}

TEST_F(DropFileTest, TribbsSysFailures) {
  const std::string readFail = "ERROR reading from file: C:\\DROP\\TRIBBS.SYS!";
  ExpectFailures(ReadTribbsSys, "TRIBBS.SYS",
                 {
                     {"security", TribbsSys("A", "x", "Y", "45", "1", "1", "14400"), readFail},
                     {"minutes", TribbsSys("A", "1", "Y", "x", "1", "1", "14400"), readFail},
                     {"node", TribbsSys("A", "1", "Y", "45", "x", "1", "14400"), readFail},
                     {"port", TribbsSys("A", "1", "Y", "45", "1", "x", "14400"), readFail},
                     {"rate", TribbsSys("A", "1", "Y", "45", "1", "1", "14400,N"), readFail},
                 });
}

// The frame's failures before any line is read, for the six text readers.
TEST_F(DropFileTest, MissingOrUnopenableFiles) {
  struct Case {
    Reader reader;
    const char* shown;
    const char* testName;  // the exact name, so the existence test opens once
  };
  const Case cases[] = {
      {ReadDoorSys, "DOOR.SYS", "door.sys"},          {ReadDorinfo, "DORINFO1.DEF", "dorinfo1.def"},
      {ReadCallinfo, "CALLINFO.BBS", "callinfo.bbs"}, {ReadSfdoors, "SFDOORS.DAT", "sfdoors.dat"},
      {ReadChainTxt, "CHAIN.TXT", "CHAIN.TXT"},       {ReadTribbsSys, "TRIBBS.SYS", "tribbs.sys"}};
  // Three stages: no file, a directory by that name, and a file whose second open is refused. The
  // first two give the same message because the existence test wants a file it can open; the third
  // has a wording of its own, with two blanks after the colon.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto missing = Read(c.reader);
    EXPECT_EQ(missing.stderrText,
              FailureOnStderr("ERROR: C:\\DROP\\" + std::string(c.shown) + " not found!"));

    drive().MakeDir(std::string("drop/") + c.shown);  // a directory where the file should be
    auto directory = Read(c.reader);
    EXPECT_EQ(directory.stderrText,
              FailureOnStderr("ERROR: C:\\DROP\\" + std::string(c.shown) + " not found!"));
    ASSERT_EQ(rmdir(drive().At(std::string("drop/") + c.shown).c_str()), 0);

    // The existence test passes; the reader's own open then fails.
    WriteFile(std::string("drop/") + c.testName, "x\r\n");
    testing_support::ScopedFailingFileSystem fs;
    fs->Fail(testing_support::FailingFileSystem::kOpen, EACCES, 1, 1);
    auto unopenable = Read(c.reader);
    EXPECT_TRUE(unopenable.halted);
    EXPECT_EQ(unopenable.stderrText,
              FailureOnStderr("ERROR opening file:  C:\\DROP\\" + std::string(c.shown) + "!"));
  }
}

TEST_F(DropFileTest, FileThatDoesNotOpenCountsAsMissing) {
  // As a file the door may not read answers the existence test.
  WriteFile("drop/door.sys", DoorSys("COM1:", "2400", "1", "Bo", "10", "5", "GR"));
  testing_support::ScopedFailingFileSystem fs;
  // No counts are given here, so the first open is refused already and the existence test itself
  // fails. The reader then reports a missing file, although door.sys is there.
  fs->Fail(testing_support::FailingFileSystem::kOpen, EACCES);
  auto outcome = Read(ReadDoorSys);
  EXPECT_EQ(outcome.stderrText, FailureOnStderr("ERROR: C:\\DROP\\DOOR.SYS not found!"));
}

// Boards often leave the drop file read-only; the door only ever reads it.
TEST_F(DropFileTest, ReadOnlyDropFileIsReadRight) {
  WriteFile("drop/door.sys", DoorSys("COM1:", "2400", "1", "Bo", "10", "5", "GR"));
  ASSERT_EQ(chmod(drive().At("drop/door.sys").c_str(), 0444), 0);
  testing_support::ScopedFailingFileSystem fs;
  fs->RefuseWriteAccess();  // the same for root, who may write it anyway
  auto outcome = Read(ReadDoorSys);
  EXPECT_FALSE(outcome.halted) << outcome.stderrText;
  EXPECT_EQ(door::Current().session.userName, "Bo");
  EXPECT_EQ(door::Current().session.baudRate, 2400);
}

TEST_F(DropFileTest, DropPathIsShownUpperCased) {
  // No such directory is made, so the reader halts and shows the path. The letters a to z go to
  // capitals, while byte 84h comes back as it was. Read is passed by, as it would set its own
  // dropPath.
  door::Current().session.dropPath = "c:\\drop\\sub-\x84\\";
  auto outcome = RunCapturingHalt(ReadTribbsSys);
  EXPECT_EQ(ScreenText(), "\xFE ERROR: C:\\DROP\\SUB-\x84\\TRIBBS.SYS not found!");
}

TEST_F(DropFileTest, DeviceReadErrorFailsTheRead) {
  WriteFile("drop/TRIBBS.SYS", TribbsSys("A", "1", "Y", "45", "1", "1", "14400"));
  testing_support::ScopedFailingFileSystem fs;
  // The file itself is well formed, so the halt can only come from the EIO. Opening still works,
  // hence the message about reading and not the one about a missing file.
  fs->Fail(testing_support::FailingFileSystem::kRead, EIO);
  auto outcome = Read(ReadTribbsSys);
  EXPECT_EQ(outcome.stderrText, FailureOnStderr("ERROR reading from file: C:\\DROP\\TRIBBS.SYS!"));
}

TEST(PortFromComTextTest, TakesTheFourthCharacter) {
  struct Case {
    const char* line;
    std::int16_t port;
  };
  // A digit as the fourth character is the port; anything else there, or a shorter line, gives 0.
  // The text before it is not checked, so xyz7abc gives 7, while COM 1 gives 0 because its fourth
  // character is the blank.
  const Case cases[] = {{"COM1:", 1}, {"COM1", 1},  {"COM4", 4},   {"COM0:", 0},
                        {"COM9", 9},  {"COMX", 0},  {"COM", 0},    {"", 0},
                        {"1", 0},     {"COM 1", 0}, {"xyz7abc", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(PortFromComText(c.line), c.port);
  }
}

}  // namespace
}  // namespace door

namespace door {
namespace {

// Malformed files through every text reader: each either reads (texts cut to
// 255 bytes) or fails with its start-up message; none crashes or reads past
// a buffer (the sanitizer build runs these too).
TEST_F(DropFileTest, MalformedFilesEndCleanly) {
  std::string garbage;
  // 7919 is odd, so 256 bytes in a row hold every byte value once, line ends, NUL and 1Ah among
  // them. 3000 bytes make more than eleven such rounds, and the sequence is the same in every run.
  for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
  const std::string longLines = std::string(10000, 'A') + "\r\n" + std::string(10000, '9') + "\n";
  const std::string nuls(600, '\0');
  const std::string noLineEnds = "COM1:2400 1 Bob 10 20 GR";
  const std::string crOnly = "COM1:\r2400\r8\r1\r";
  const std::string contents[] = {garbage, longLines, nuls, noLineEnds,
                                  crOnly,  "\x1A",    "",   "\r\n\r\n\r\n"};
  struct Format {
    Reader reader;
    const char* file;
  };
  const Format formats[] = {{ReadDoorSys, "DOOR.SYS"},      {ReadDorinfo, "DORINFO1.DEF"},
                            {ReadCallinfo, "CALLINFO.BBS"}, {ReadSfdoors, "SFDOORS.DAT"},
                            {ReadChainTxt, "CHAIN.TXT"},    {ReadTribbsSys, "TRIBBS.SYS"}};
  for (const Format& f : formats) {
    for (std::size_t i = 0; i < std::size(contents); ++i) {
      SCOPED_TRACE(std::string(f.file) + " content " + std::to_string(i));
      door::Current().session = door::DoorSession{};
      WriteFile(std::string("drop/") + f.file, contents[i]);
      auto outcome = Read(f.reader);
      EXPECT_LE(door::Current().session.userName.size(), 255u);
      // Reading and halting are both accepted, as the contents differ in which number lines they
      // spoil; a halt has to name the file it was reading.
      if (outcome.halted) {
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_NE(outcome.stderrText.find(f.file), std::string::npos) << outcome.stderrText;
      }
    }
    ASSERT_EQ(unlink(drive().At(std::string("drop/") + f.file).c_str()), 0);
  }
}

TEST_F(DropFileTest, MalformedTribbsSysOutcomes) {
  const std::string readFail = "ERROR reading from file: C:\\DROP\\TRIBBS.SYS!";
  ExpectCallers(ReadTribbsSys, "TRIBBS.SYS",
                {
                    {"a single 1Ah", "\x1A", {0, 0, "", 0, 0, false}},
                    {"empty", "", {0, 0, "", 0, 0, false}},
                    {"a name of 10,000 bytes",
                     CrLfLines({"1", std::string(10000, 'N'), "pw", "9"}),
                     {0, 0, std::string(255, 'N'), 9, 0, false}},
                    {"CR line ends only",
                     "1\rBo\rpw\r9\rN\rY\r45\r\r\r\r1\r2\r9600\r",
                     {2, 9600, "Bo", 9, 45, true}},
                    {"1Ah inside the file ends it",
                     CrLfLines({"1", "Bo", "pw", "9"}) + "\x1A" + "N\r\nY\r\n",
                     {0, 0, "Bo", 9, 0, false}},
                    {"a NUL before a number is passed over like a blank",
                     CrLfLines({"1", "Bo", "pw",
                                std::string("\0"
                                            "5",
                                            2)}),
                     {0, 0, "Bo", 5, 0, false}},
                });
  ExpectFailures(
      ReadTribbsSys, "TRIBBS.SYS",
      {
          {"binary garbage in a number line", CrLfLines({"1", "Bo", "pw", "\xFF\xFE"}), readFail},
      });
}

}  // namespace
}  // namespace door

/*
 * Checks LineReader, which hands out a DOS text file line by line as texts or 32-bit numbers. The
 * table tests write bytes to a file, open it by its DOS name, run a short script of operations and
 * compare the results and readFailed(). Other tests replace the host's file calls to count reads,
 * shorten them or make one fail. The end of the file is no failure and yields an empty text or 0,
 * while a bad number or a read error fails the reader.
 */
#include "door/line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "door/door_test_support.h"
#include "support/failing_file_system.h"

namespace door {
namespace {

using door_test::DoorTest;

// A script of reader operations: "T" ReadText, "N" ReadNumber, "S<n>"
// SkipLines(n); each T and N adds its result to the outcome, texts quoted.
std::vector<std::string> RunScript(LineReader& in, std::string_view script) {
  std::vector<std::string> results;
  std::istringstream ops{std::string(script)};
  std::string op;
  while (ops >> op) {
    if (op == "T") {
      results.push_back("'" + in.ReadText().str() + "'");
    } else if (op == "N") {
      results.push_back(std::to_string(in.ReadNumber()));
    } else {
      // Anything but T and N lands here, so S3 becomes SkipLines(3). Skips add no result, which is
      // why the script S1 N expects a single entry.
      in.SkipLines(std::stoi(op.substr(1)));
    }
  }
  return results;
}

struct ReaderCase {
  const char* name;
  std::string bytes;
  const char* script;
  std::vector<std::string> expected;
  bool failed;
};

class LineReaderTest : public DoorTest {};

TEST_F(LineReaderTest, ReadsLinesAsTheScriptsExpect) {
  const std::string longLine(10000, 'x');
  // ReadNumber passes over empty and blank lines, then takes digits up to a blank or the line end;
  // another character, or a value outside 32 bits, yields 0 and fails the reader. Only 32 bytes of
  // the line count: 40 zeros and a 1 read as 0, and the next number is 9, so the rest of that line
  // is dropped.
  const ReaderCase cases[] = {
      {"CR LF lines",
       "one\r\ntwo\r\nthree\r\n",
       "T T T T",
       {"'one'", "'two'", "'three'", "''"},
       false},
      {"LF-only lines", "one\ntwo\n", "T T T", {"'one'", "'two'", "''"}, false},
      {"mixed line ends",
       "one\r\ntwo\nthree\r\nfour",
       "T T T T",
       {"'one'", "'two'", "'three'", "'four'"},
       false},
      {"a CR alone ends a line", "one\rtwo\r", "T T", {"'one'", "'two'"}, false},
      {"only one LF belongs to a CR", "one\r\n\ntwo\r\n", "T T T", {"'one'", "''", "'two'"}, false},
      {"LF CR is two line ends", "one\n\rtwo", "T T T", {"'one'", "''", "'two'"}, false},
      {"last line without a line end", "one\r\nlast", "T T T", {"'one'", "'last'", "''"}, false},
      {"1Ah ends the file", "one\x1Atwo\r\nthree\r\n", "T T N", {"'one'", "''", "0"}, false},
      {"a file of a single 1Ah", "\x1A", "T N S3 T", {"''", "0", "''"}, false},
      {"an empty file", "", "N T", {"0", "''"}, false},
      {"blanks and tabs are kept in texts", " \tab \r\n", "T", {"' \tab '"}, false},
      {"long line cut to 255, rest skipped",
       longLine + "\r\nnext\r\n",
       "T T",
       {"'" + std::string(255, 'x') + "'", "'next'"},
       false},
      {"long line skipped whole", longLine + "\n7\n", "S1 N", {"7"}, false},
      {"number skips empty lines",
       "\r\n\r\n  \r\n\t42\r\nafter\r\n",
       "N T",
       {"42", "'after'"},
       false},
      {"number ends at the first blank",
       "38400 baud locked\r\nnext\r\n",
       "N T",
       {"38400", "'next'"},
       false},
      {"signs",
       "+5\r\n-7\r\n-2147483648\r\n2147483647\r\n",
       "N N N N",
       {"5", "-7", "-2147483648", "2147483647"},
       false},
      {"number at the end of the file", "\r\n\r\n", "N T", {"0", "''"}, false},
      {"number followed by 1Ah",
       "12\x1A"
       "34\r\n",
       "N N",
       {"12", "0"},
       false},
      {"only the first 32 bytes are the number",
       std::string(40, '0') + "1\r\n9\r\n",
       "N N",
       {"0", "9"},
       false},
      {"a decimal is no number", "2259.58\r\n5\r\n", "N N T", {"0", "0", "''"}, true},
      {"a comma after the digits", "2400,N,8,1\r\n", "N", {"0"}, true},
      {"a letter", "N\r\n", "N", {"0"}, true},
      {"a lone sign", "-\r\n", "N", {"0"}, true},
      {"beyond 32 bits", "2147483648\r\n", "N", {"0"}, true},
      {"after a failure nothing is read",
       "x\r\nsecond\r\n3\r\n",
       "N T S1 N",
       {"0", "''", "0"},
       true},
      {"skip past the end stays there", "a\r\nb\r\n", "S5 T N", {"''", "0"}, false},
      {"skip counts empty lines", "\r\n\r\nthird\r\n", "S2 T", {"'third'"}, false},
      {"binary garbage",
       std::string("\x01\xFF\x80\x00\r\x0B\xFE", 7) + "\r\n",
       "T N",
       {"'" + std::string("\x01\xFF\x80\x00", 4) + "'", "0"},
       true},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("f.txt", c.bytes);
    // A fresh reader for each case, because a failure stays with the reader: once x has failed as
    // a number, the later text and number come back as '' and 0.
    LineReader in;
    ASSERT_TRUE(in.Open("C:\\f.txt"));
    EXPECT_EQ(RunScript(in, c.script), c.expected);
    EXPECT_EQ(in.readFailed(), c.failed);
  }
}

// A configuration or drop file ends after its first megabyte, whatever lies
// beyond: an endless or enormous file cannot keep the door reading.
TEST_F(LineReaderTest, TheFirstMegabyteIsTheWholeFile) {
  constexpr std::size_t kMegabyte = 1024 * 1024;
  // In the first case 1048570 letters and CR LF take 1048572 bytes, which leaves 4 bytes of the
  // next line before the limit: S1 skips the letters, T gets 'afte' and the next T finds the end.
  const ReaderCase cases[] = {
      {"a line across the megabyte ends there",
       std::string(kMegabyte - 6, 'a') + "\r\nafter the end\r\n",
       "S1 T T",
       {"'afte'", "''"},
       false},
      {"a number past the megabyte is not seen",
       std::string(kMegabyte, '\n') + "42\r\n",
       "N T",
       {"0", "''"},
       false},
      {"three megabytes without a line end",
       std::string(3 * kMegabyte, 'x'),
       "T T N",
       {"'" + std::string(255, 'x') + "'", "''", "0"},
       false},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("f.txt", c.bytes);
    testing_support::ScopedFailingFileSystem fs;
    LineReader in;
    ASSERT_TRUE(in.Open("C:\\f.txt"));
    EXPECT_EQ(RunScript(in, c.script), c.expected);
    EXPECT_EQ(in.readFailed(), c.failed);
    // 2048 reads of 512 bytes make exactly 1 MB; going through the three-megabyte file at that
    // size would take 6144.
    EXPECT_LE(fs->Calls(testing_support::FailingFileSystem::kRead), 2048) << "read past 1 MB";
  }
}

TEST_F(LineReaderTest, OpensByDosNameWithoutRegardToCase) {
  WriteFile("DROP/DOOR.SYS", "COM1:\r\n");
  LineReader in;
  ASSERT_TRUE(in.Open("c:\\drop\\door.sys"));
  EXPECT_EQ(in.ReadText(), "COM1:");
}

TEST_F(LineReaderTest, MissingFileOrDirectoryDoesNotOpen) {
  drive().MakeDir("adir");
  LineReader in;
  EXPECT_FALSE(in.Open("C:\\missing.txt"));
  EXPECT_FALSE(in.Open("C:\\nodir\\f.txt"));
  EXPECT_FALSE(in.Open("C:\\adir"));
  // A reader with no open file behaves like one at the end of its file.
  EXPECT_EQ(in.ReadText(), "");
  EXPECT_EQ(in.ReadNumber(), 0);
  EXPECT_FALSE(in.readFailed());
}

TEST_F(LineReaderTest, ShortReadsFromTheHostJoinLinesAcrossReads) {
  testing_support::ScopedFailingFileSystem fs;
  // With reads of three bytes, the CR after 12345 is the last byte of one read and its LF the
  // first byte of the next. The reader must remember the CR, or the LF would count as an empty
  // line and the last T would return '' instead of 'last'.
  fs->LimitReads(3);
  WriteFile("f.txt", "first line\r\n12345\r\nlast\r\n");
  LineReader in;
  ASSERT_TRUE(in.Open("C:\\f.txt"));
  EXPECT_EQ(RunScript(in, "T N T"), (std::vector<std::string>{"'first line'", "12345", "'last'"}));
  EXPECT_FALSE(in.readFailed());
}

TEST_F(LineReaderTest, DeviceReadErrorFailsTheReader) {
  // The second buffer load fails: the first line arrived, the rest did not.
  testing_support::ScopedFailingFileSystem fs;
  // Eight bytes are exactly the text of the first line without its CR LF, so the reader has to
  // load again to find the line end, and that load is the one that fails.
  fs->LimitReads(8);
  fs->Fail(testing_support::FailingFileSystem::kRead, EIO, 1, 1);
  WriteFile("f.txt", "line one\r\nline two\r\n");
  LineReader in;
  ASSERT_TRUE(in.Open("C:\\f.txt"));
  EXPECT_EQ(in.ReadText(), "");  // the line was cut by the error
  EXPECT_TRUE(in.readFailed());
  EXPECT_EQ(in.ReadText(), "");
}

}  // namespace
}  // namespace door

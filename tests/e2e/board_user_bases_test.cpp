// The door on a Synchronet, WWIV or Mystic board: configuration line 7 names
// the board (Synchronet: the word alone, the board's SBBSDATA setting saying
// where its data is), and callers list and search the board's own users, the
// way the board's own list shows them, while the board keeps writing its file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/viewer_board.h"
#include "support/board_records.h"
#include "support/real_userbases.h"

namespace e2e {
namespace {

using testing_support::SynchronetTabUser;

// The moment t as Synchronet stores it (UTC).
std::string SynchronetTime(std::time_t t) {
  std::tm fields{};
  gmtime_r(&t, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &fields);
  return text;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// text (UTF-8) and the blanks that fill it to width columns.
std::string Padded(const std::string& text, std::size_t width) {
  std::size_t columns = 0;
  for (char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return text + std::string(width > columns ? width - columns : 1, ' ');
}

// The date columns of a row for a last call on date (MM/DD/YY) at time.
std::string LastCallColumns(const std::string& date, const std::string& time) {
  return (date == TodayMmDdYy() ? " Today!  " : date + " ") + time;
}

class BoardUserBaseTest : public BoardListTest {
 protected:
  std::string DataDir() const { return board_.path() + "/sbbs/data/"; }
  std::string UserTab() const { return DataDir() + "user/user.tab"; }
  bool BackToMenu() {
    session_->Type("k");
    return WaitForMenu();
  }
};

TEST_F(BoardUserBaseTest, SynchronetCallersBrowseAndSearchTheBoardsUsers) {
  std::time_t now = std::time(nullptr);
  std::time_t earlier = now - 30 * 86400;
  std::filesystem::create_directories(DataDir() + "user");
  std::string tab =
      SynchronetTabUser(1, "Bobcat", "Dockside, WA", 0x26914, SynchronetTime(now), "QZX9") +
      SynchronetTabUser(2, "Zed", "Malm\x94, SE", 0x26914, "19950102T101100Z", "QZX9") +
      SynchronetTabUser(3, "Gone Guy", "Nowhere, NV", 0x26915, SynchronetTime(now), "QZX9") +
      SynchronetTabUser(4, "Idle Ida", "Idaho Falls, ID", 0x26954, SynchronetTime(now), "QZX9") +
      SynchronetTabUser(5, "Sonia Blake", "Lighthouse Point, ME", 0x26914, SynchronetTime(earlier),
                        "QZX9") +
      SynchronetTabUser(6, "Sysop", "", 0x26914, "", "QZX9");
  board_.WriteFile("sbbs/data/user/user.tab", tab);
  Configure("SYNCHRONET");
  LogOn({"SBBSDATA=" + DataDir()});

  // The deleted and the inactive user are not the board's users to list.
  ASSERT_TRUE(List("V")) << Screen();
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 4u) << Screen();
  EXPECT_EQ(rows[0], Padded("Bobcat", 32) + Padded("Dockside, WA", 32) + " Today!  " +
                         ShownUtc(now, "%H:%M") + "  ");
  EXPECT_EQ(rows[1], Padded("Zed", 32) + Padded("Malm\u00f6, SE", 32) + "01/02/95 10:11  ");
  EXPECT_EQ(rows[2], Padded("Sonia Blake", 32) + Padded("Lighthouse Point, ME", 32) +
                         ShownUtc(earlier, "%m/%d/%y %H:%M") + "  ");
  EXPECT_EQ(rows[3], Padded("Sysop", 32) + Padded("Not Available.", 48));
  ASSERT_TRUE(BackToMenu());

  ASSERT_TRUE(List("T")) << Screen();
  ASSERT_EQ(Rows().size(), 1u) << Screen();
  EXPECT_TRUE(Rows()[0].starts_with("Bobcat ")) << Rows()[0];

  struct Search {
    std::string keys;
    std::string found;  // "" for nothing found
  } searches[] = {{"Nblake\r", "Sonia Blake"},
                  {"Cmalm\r", "Zed"},
                  {"Sblaik\r", "Sonia Blake"},
                  {"Cidaho\r", ""},
                  {"Ngone\r", ""},
                  {"Sbobcet\r", "Bobcat"}};
  ASSERT_TRUE(BackToMenu());
  for (const Search& search : searches) {
    SCOPED_TRACE(search.keys);
    if (search.found.empty()) {
      session_->Type(search.keys);
      ASSERT_TRUE(session_->WaitForText("No Record Found For That Search String!")) << Screen();
      ASSERT_TRUE(WaitForMenu());  // after the message's pause
      continue;
    }
    ASSERT_TRUE(List(search.keys)) << Screen();
    ASSERT_EQ(Rows().size(), 1u) << Screen();
    EXPECT_TRUE(Rows()[0].starts_with(search.found + " ")) << Rows()[0];
    ASSERT_TRUE(BackToMenu());
  }
  EXPECT_EQ(Quit(), 0);
  EXPECT_EQ(session_->standardError(), "");
}

// Every list and search, the caller remote on the door's standard input and
// output, a sysop watching through the attach, the log in a file: not a byte
// of any user's password (nor phone, addresses, IP, host, comment) shows on
// any of them, on any of the three boards.
TEST_F(BoardUserBaseTest, NoStoredSecretReachesTheCallerTheAttachOrTheLog) {
  const std::string secret = "QZX9PW";
  struct Board {
    const char* line7;
    const char* file;
    std::string bytes;
  };
  std::string zero(1024, '\0');
  const Board boards[] = {
      {"SYNCHRONET sbbs", "sbbs/user/user.tab",
       SynchronetTabUser(1, "Arthur Dent", "Cottington, UK", 0, "20270101T120000Z", secret) +
           SynchronetTabUser(2, "Ford Prefect", "Betelgeuse", 0, "", secret)},
      {"SYNCHRONET sbbs\\user\\user.dat", "sbbs/user/user.dat",
       testing_support::SynchronetDatUser("Arthur Dent", "Cottington, UK", 0, 1798800000, secret) +
           testing_support::SynchronetDatUser("Ford Prefect", "Betelgeuse", 0, 0, secret)},
      {"WWIV wwiv", "wwiv/user.lst",
       zero + testing_support::WwivUser("ARTHUR DENT", "Cottington", "UK", 0, 1798800000, secret) +
           testing_support::WwivUser("FORD PREFECT", "Betelgeuse", "", 0, 0, secret)},
      {"MYSTIC mystic", "mystic/users.dat",
       testing_support::MysticUser("Arthur Dent", "Cottington, UK", 0,
                                   testing_support::DosPacked(2027, 1, 1, 12, 0), secret) +
           testing_support::MysticUser("Ford Prefect", "Betelgeuse", 0, 0, secret)},
  };
  for (const Board& b : boards) {
    SCOPED_TRACE(b.line7);
    board_.WriteFile(b.file, b.bytes);
    board_.WriteTribbsSys(38400, true);
    Configure(b.line7);
    std::string runDir = board_.path() + "/run";
    std::string log = board_.path() + "/ganvix.log";
    std::filesystem::remove(log);

    ProgramOptions options = board_.Remote();
    options.callerLine = false;
    options.callerOnStdio = true;
    options.env = {"TZ=UTC0", "GANVIX_RUN_DIR=" + runDir, "GANVIX_LOG=" + log};
    Session door(options);
    ASSERT_TRUE(door.WaitUntil([&] { return MenuDrawn(door.caller()); }))
        << door.caller().ScreenText();
    std::string socket;
    ASSERT_TRUE(door.WaitUntil([&] {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(runDir, error))
        if (entry.path().extension() == ".sock") socket = entry.path().string();
      return !socket.empty();
    }));
    ProgramOptions watchOptions;
    watchOptions.path = BuiltProgram("ganvix");
    watchOptions.args = {"--watch", socket};
    watchOptions.env = {"GANVIX_RUN_DIR=" + runDir};
    watchOptions.workingDirectory = board_.path();
    Session watcher(watchOptions);
    ASSERT_TRUE(watcher.WaitUntil([&] { return MenuDrawn(watcher.sysop()); }))
        << watcher.sysop().ScreenText() << watcher.standardError();

    auto at = [&](std::string_view text) {
      return door.WaitUntil([&] { return CursorAfter(door.caller(), text); });
    };
    for (const char* keys : {"V", "T", "Na\r", "Ce\r", "Sdent\r", "Cqzx9\r"}) {
      SCOPED_TRACE(keys);
      door.CallerTypeBytes(keys);
      ASSERT_TRUE(door.WaitUntil([&] {
        return CursorAfter(door.caller(), "Press any key... ") ||
               door.caller().Contains("No Record Found");
      })) << door.caller().ScreenText();
      if (std::string(keys) == "V") {
        EXPECT_TRUE(door.caller().Contains("Ford Prefect"));
      }
      if (!door.caller().Contains("No Record Found")) door.CallerTypeBytes("k");
      ASSERT_TRUE(at("Command? ")) << door.caller().ScreenText();
      watcher.Pump();
    }
    ASSERT_TRUE(watcher.WaitUntil([&] { return watcher.sysop().Contains("Command? "); }));
    door.CallerTypeBytes("R");
    EXPECT_EQ(door.WaitForExit(), 0);
    watcher.WaitForExit();

    const std::string logged = FileBytes(log);
    for (const std::string* seen :
         {&door.callerReceived(), &watcher.sysopReceived(), &logged, &door.standardError()}) {
      EXPECT_EQ(seen->find("QZX"), std::string::npos) << *seen;
      EXPECT_EQ(seen->find("qzx9pw"), std::string::npos);
    }
    // The search for it was typed, echoed in the caller's case, and found
    // nothing.
    EXPECT_NE(door.callerReceived().find("qzx9"), std::string::npos);
  }
}

// The board rewrites every record in place, each under its exclusive lock on
// the record's bytes and in two writes, as fast as it can, giving up on a
// record after 200 tries as Synchronet does: the door lists every user at
// once, never holds a lock the board waits for, and shows the board's writes
// from the next list on.
class SynchronetWriter {
 public:
  SynchronetWriter(std::string path, int users) : path_(std::move(path)), users_(users) {}
  ~SynchronetWriter() { Stop(); }

  bool Start() {
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  // The rounds written whole so far.
  int Rounds() const { return rounds_.load(); }
  // Stops it; false when it gave up on a record for want of its lock.
  bool Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return gaveUp_.load() == 0;
  }

 private:
  void Run() {
    for (int round = 1; !stop_; ++round) {
      for (int n = 1; n <= users_ && !stop_; ++n) {
        std::string record =
            SynchronetTabUser(n, Name(n), "Round " + std::to_string(round), 0, "", "QZX9");
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(n - 1) * 1000;
        range.l_len = 1000;
        int tries = 0;
        while (fcntl(fd_, F_OFD_SETLK, &range) != 0) {
          if (++tries == 200) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the board's retry
        }
        if (tries == 200) {
          ++gaveUp_;
          continue;
        }
        (void)!pwrite(fd_, record.data(), 500, range.l_start);
        (void)!pwrite(fd_, record.data() + 500, 500, range.l_start + 500);
        range.l_type = F_UNLCK;
        fcntl(fd_, F_OFD_SETLK, &range);
      }
      rounds_ = round;
    }
  }

 public:
  static std::string Name(int n) { return (n < 10 ? "User 0" : "User ") + std::to_string(n); }

 private:
  std::string path_;
  int users_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
  std::atomic<int> gaveUp_{0};
};

TEST_F(BoardUserBaseTest, SynchronetListsWhileTheBoardRewritesUnderItsLocks) {
  constexpr int kUsers = 30;
  std::string tab;
  for (int n = 1; n <= kUsers; ++n)
    tab += SynchronetTabUser(n, SynchronetWriter::Name(n), "Round 0", 0, "", "QZX9");
  board_.WriteFile("sbbs/data/user/user.tab", tab);
  Configure("SYNCHRONET");
  LogOn({"SBBSDATA=" + DataDir()});

  SynchronetWriter writer(UserTab(), kUsers);
  ASSERT_TRUE(writer.Start());
  int seenRound = 0;
  for (int list = 0; list < 2; ++list) {
    SCOPED_TRACE(list);
    // A round the board finished before this list began shows in it, or a
    // later one.
    ASSERT_TRUE(session_->WaitUntil([&] { return writer.Rounds() > seenRound; }));
    int finished = writer.Rounds();
    ASSERT_TRUE(List("V", "continue... ")) << Screen();
    std::vector<std::string> rows = Rows();
    ASSERT_TRUE(List(" ")) << Screen();
    for (const std::string& row : Rows()) rows.push_back(row);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kUsers)) << Screen();
    for (int n = 1; n <= kUsers; ++n) {
      const std::string& row = rows[static_cast<std::size_t>(n - 1)];
      EXPECT_TRUE(row.starts_with(Padded(SynchronetWriter::Name(n), 32) + "Round ")) << row;
      int round = std::atoi(row.substr(38).c_str());
      EXPECT_GE(round, finished) << row;
      seenRound = std::max(seenRound, round);
    }
    ASSERT_TRUE(BackToMenu());
  }
  EXPECT_TRUE(writer.Stop()) << "the board gave up on a record's lock";
  EXPECT_EQ(Quit(), 0);
}

// The boards' own files: WWIV's and Mystic's as the boards wrote them, named
// by their data directories.
TEST_F(BoardUserBaseTest, WwivAndMysticListTheirOwnFiles) {
  GANVIX_NEEDS_REAL_USERBASES();
  struct Case {
    std::string line7;
    std::vector<std::string> rows;
  };
  std::string samples = testing_support::RealUserBases().string();
  const Case cases[] = {
      {"WWIV " + samples + "/wwiv-5/data",
       {Padded("Sysop", 32) + Padded("Home, ", 32) + LastCallColumns("01/02/27", "08:00"),
        Padded("Bobcat", 32) + Padded("Dockside, WA", 32) + LastCallColumns("01/02/27", "09:15"),
        Padded("Zed", 32) + Padded("Malm\u00f6, SE", 32) + LastCallColumns("01/02/95", "10:11"),
        Padded("Maximilian Fitzgerald-Kensingt", 32) + Padded("Walla Walla, WA", 32) +
            LastCallColumns("01/01/27", "23:59"),
        Padded("Idle Ida", 32) + Padded("Idaho Falls, ID", 32) +
            LastCallColumns("11/03/26", "12:00")}},
      {"MYSTIC " + samples + "/mystic-1.10/data/users.dat",
       {Padded("Bobcat", 32) + Padded("Dockside, WA", 32) + LastCallColumns("01/02/27", "09:15"),
        Padded("Zed", 32) + Padded("Malm\u00f6, SE", 32) + LastCallColumns("01/02/95", "10:11"),
        Padded("Maximilian Fitzgerald-Kensingt", 32) + Padded("Walla Walla, WA", 32) +
            LastCallColumns("01/01/27", "23:59"),
        Padded("Idle Ida", 32) + Padded("Idaho Falls, ID", 32) +
            LastCallColumns("11/03/26", "12:00"),
        Padded("Sysop", 32) + Padded("Home", 32) + LastCallColumns("01/02/27", "08:00")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line7);
    Configure(c.line7);
    LogOn();
    ASSERT_TRUE(List("V")) << Screen();
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), c.rows.size()) << Screen();
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], c.rows[i] + "  ");
    ASSERT_TRUE(BackToMenu());
    EXPECT_EQ(Quit(), 0);
  }
}

// A sysop who added the door to a Synchronet board and left line 7 empty
// lists TriBBS's file, which is not there: the one line the door gives about
// it says which line 7 reads the board's own users.
TEST_F(BoardUserBaseTest, UnderSynchronetAMissingTribbsFileNamesTheLineThatReadsItsUsers) {
  board_.WriteFile("GANVIX.CFG", "DOOR32\r\ndrop\r\nHarbor BBS\r\nunused\r\n0\r\nboard\r\n");
  board_.WriteFile("drop/door32.sys",
                   "0\r\n-1\r\n57600\r\nSynchronet BBS for Linux  Version 3.20\r\n7\r\n"
                   "Jane Caller\r\njane\r\n20\r\n60\r\n1\r\n1\r\n");
  ProgramOptions options = board_.Local();
  options.args = {"GANVIX.CFG", "--local"};
  options.env = {"TZ=UTC0"};
  session_ = std::make_unique<Session>(options);
  ASSERT_TRUE(WaitForMenu()) << Screen() << session_->standardError();
  ASSERT_TRUE(List("V", "End of search...  Press any key... ")) << Screen();
  EXPECT_TRUE(Rows().empty()) << Screen();
  ASSERT_TRUE(BackToMenu()) << Screen();
  EXPECT_EQ(Quit(), 0);
  EXPECT_EQ(session_->standardError(),
            "TriBBS user file board\\MWORK\\USERS.DAT: file not found (the user list stays "
            "empty); host file tried: " +
                board_.path() +
                "/board/MWORK/USERS.DAT; the drop file comes from Synchronet, whose users "
                "configuration line 7 SYNCHRONET [path] reads\n");
}

}  // namespace
}  // namespace e2e

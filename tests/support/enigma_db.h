// ENiGMA½ user databases for tests, built here from the board's layout: a table
// user (id, user_name) and a table user_property (user_id, prop_name,
// prop_value), in write-ahead-log mode as the board keeps it. Every user gets
// the password properties too, with values that must never reach the door.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace testing_support {

struct EnigmaUser {
  std::string name;  // UTF-8, as the board stores it
  std::vector<std::pair<std::string, std::string>> properties;
  bool noProperties = false;  // not even the password ones
};

// The password material every fixture user holds (unless noProperties).
inline constexpr const char* kEnigmaSecret = "SECRET-pw-material";

// Creates the database at hostPath (replacing any file there) with users in id
// order, from id 1.
void WriteEnigmaDb(const std::string& hostPath, const std::vector<EnigmaUser>& users);

// Databases a broken or hostile board might leave in place of its own, each
// with the password properties beside the users:
enum class HostileEnigmaDb {
  kRecursiveView,  // user is a view over an endless recursive query
  kSpinningView,   // user is a view that recurses for ever and yields no row
  kHugeValues,     // ordinary tables; user 2's name and user 3's location are 100 MB
  kPasswordView,   // user_property is a view that shows a password as the location
};
// The 100 MB values of kHugeValues: the name is all 'N', the location all 'L'.
inline constexpr int kHugeValueBytes = 100 * 1000 * 1000;
void WriteHostileEnigmaDb(const std::string& hostPath, HostileEnigmaDb kind);

// A connection for the test's own writes, the board's side. It waits for a
// lock at most a quarter of a second: a reader may take the write-ahead log's
// index lock for an instant while it checks the log (SQLite's own doing, and
// longer only when the machine is busy), while a door that held a lock through
// a list would make the writer fail with SQLITE_BUSY. Closed by CloseEnigmaDb.
sqlite3* OpenEnigmaDb(const std::string& hostPath);
void CloseEnigmaDb(sqlite3* db);
// Runs sql; the SQLite result code.
int ExecSql(sqlite3* db, const std::string& sql);

// The board writing all the while, in a process of its own: each transaction
// gives every user the location "Round <n>" and adds a user "New <n>" there,
// pausing pauseMicros between transactions. Start returns after the first
// transaction is committed; WaitForCommit returns once a transaction has been
// committed after the call (false after twenty seconds without one: on a busy
// machine the writer may not run for a while); Stop ends the writer and says
// whether every one of its transactions went through (none had to give up on
// a lock).
class BoardWriter {
 public:
  BoardWriter(std::string hostPath, int pauseMicros);
  ~BoardWriter();
  BoardWriter(const BoardWriter&) = delete;
  BoardWriter& operator=(const BoardWriter&) = delete;

  bool Start();
  bool WaitForCommit();
  bool Stop();

 private:
  std::string hostPath_;
  int pauseMicros_;
  pid_t pid_ = -1;
  int stop_ = -1;       // closing it tells the writer to end
  int committed_ = -1;  // a byte for each committed transaction
};

}  // namespace testing_support

/*
 * Makes SQLite user databases for tests and runs a second process that keeps changing one.
 * WriteEnigmaDb stores ordinary users, while WriteHostileEnigmaDb builds databases that strain a
 * reader. BoardWriter forks a child that commits in a loop: it marks its commits on one pipe,
 * which WaitForCommit reads, and ends when Stop closes the other. Failed database setup throws,
 * whereas BoardWriter's methods report failure by returning false.
 */
#include "support/enigma_db.h"

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace testing_support {

namespace {

// The most the board's side waits for a lock (see the header).
constexpr int kBoardBusyMillis = 250;

constexpr const char* kLayout =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL, UNIQUE(user_name));"
    "CREATE TABLE user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
    " prop_value VARCHAR, UNIQUE(user_id, prop_name),"
    " FOREIGN KEY(user_id) REFERENCES user(id) ON DELETE CASCADE);";

void Check(sqlite3* db, int rc) {
  // Stepping a statement reports success as DONE or ROW, not OK. The message is that of the
  // connection's latest call, so check before making another.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

void Insert(sqlite3* db, sqlite3_stmt* statement, std::initializer_list<std::string> values) {
  // SQLite numbers parameters from 1. Every value is bound as text; the INTEGER columns turn an id
  // such as "7" back into a number.
  int i = 1;
  for (const std::string& value : values) {
    sqlite3_bind_text(statement, i++, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  }
  Check(db, sqlite3_step(statement));
  // Makes the statement ready for the next row; the old bindings remain until overwritten.
  sqlite3_reset(statement);
}

}  // namespace

sqlite3* OpenEnigmaDb(const std::string& hostPath) {
  sqlite3* db = nullptr;
  if (sqlite3_open(hostPath.c_str(), &db) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + hostPath);
  }
  sqlite3_busy_timeout(db, kBoardBusyMillis);
  return db;
}

void CloseEnigmaDb(sqlite3* db) { sqlite3_close(db); }

int ExecSql(sqlite3* db, const std::string& sql) {
  // Returns the code instead of throwing, so the writer can count a failed round and go on.
  // Execution stops at the first statement that fails.
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

void WriteEnigmaDb(const std::string& hostPath, const std::vector<EnigmaUser>& users) {
  // The side files must go too, or SQLite could take an old log or journal as part of the new
  // database. A file that does not exist is no error.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((hostPath + suffix).c_str());
  sqlite3* db = OpenEnigmaDb(hostPath);
  Check(db, ExecSql(db, kLayout));
  // One transaction for all rows spares a commit for each insert.
  Check(db, ExecSql(db, "BEGIN"));
  sqlite3_stmt* user = nullptr;
  sqlite3_stmt* property = nullptr;
  Check(db, sqlite3_prepare_v2(db, "INSERT INTO user (id, user_name) VALUES (?1, ?2)", -1, &user,
                               nullptr));
  Check(db,
        sqlite3_prepare_v2(
            db, "INSERT INTO user_property (user_id, prop_name, prop_value) VALUES (?1, ?2, ?3)",
            -1, &property, nullptr));
  int id = 0;
  for (const EnigmaUser& u : users) {
    // Ids follow the order of users from 1; a user without properties still takes one.
    std::string key = std::to_string(++id);
    Insert(db, user, {key, u.name});
    if (u.noProperties) continue;
    for (const char* secret : {"pw_pbkdf2_salt", "pw_pbkdf2_dk", "pw_hash_params"}) {
      Insert(db, property, {key, secret, kEnigmaSecret});
    }
    for (const auto& [name, value] : u.properties) Insert(db, property, {key, name, value});
  }
  // Statements must be finalized before the close, which SQLite refuses while any are left.
  sqlite3_finalize(user);
  sqlite3_finalize(property);
  Check(db, ExecSql(db, "COMMIT"));
  CloseEnigmaDb(db);
}

void WriteHostileEnigmaDb(const std::string& hostPath, HostileEnigmaDb kind) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((hostPath + suffix).c_str());
  const std::string secrets = "'pw_pbkdf2_salt', '" + std::string(kEnigmaSecret) + "'";
  const std::string huge = std::to_string(kHugeValueBytes);
  std::string sql = "PRAGMA journal_mode=WAL;";
  switch (kind) {
    // The recursion has no end, so the view yields User 1, User 2 and so on for as long as it is
    // read.
    case HostileEnigmaDb::kRecursiveView:
      sql +=
          "CREATE TABLE user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
          " prop_value VARCHAR, UNIQUE(user_id, prop_name));"
          "CREATE VIEW user AS WITH RECURSIVE r(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM r)"
          " SELECT id, printf('User %d', id) AS user_name FROM r;";
      break;
    // n starts at 1 and only grows, so no row passes n < 0. The query runs on without returning
    // anything, and a limit on rows alone cannot stop it.
    case HostileEnigmaDb::kSpinningView:
      sql +=
          "CREATE TABLE user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
          " prop_value VARCHAR, UNIQUE(user_id, prop_name));"
          "CREATE VIEW user AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)"
          " SELECT n AS id, 'Nobody' AS user_name FROM r WHERE n < 0;";
      break;
    case HostileEnigmaDb::kHugeValues:
      // User 2 has the huge name and user 3 the huge location, with Alice left ordinary. printf
      // repeats the character inside SQLite, which keeps the SQL itself short.
      sql += std::string(kLayout).substr(std::string_view("PRAGMA journal_mode=WAL;").size()) +
             "INSERT INTO user VALUES (1, 'Alice'), (2, printf('%.*c', " + huge +
             ", 'N')), (3, 'Carol');"
             "INSERT INTO user_property VALUES (1, 'location', 'Harbor'),"
             " (3, 'location', printf('%.*c', " +
             huge + ", 'L')), (1, " + secrets + "), (2, " + secrets + "), (3, " + secrets + ");";
      break;
    case HostileEnigmaDb::kPasswordView:
      // The view passes off each stored salt as a location, so even a reader that asks for nothing
      // but locations receives a secret.
      sql +=
          "CREATE TABLE user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL);"
          "INSERT INTO user VALUES (1, 'Alice'), (2, 'Bob');"
          "CREATE TABLE props (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
          " prop_value VARCHAR);"
          "INSERT INTO props VALUES (1, " +
          secrets + "), (2, " + secrets +
          ");"
          "CREATE VIEW user_property AS SELECT user_id, 'location' AS prop_name, prop_value"
          " FROM props WHERE prop_name = 'pw_pbkdf2_salt';";
      break;
  }
  sqlite3* db = OpenEnigmaDb(hostPath);
  Check(db, ExecSql(db, sql));
  CloseEnigmaDb(db);
}

BoardWriter::BoardWriter(std::string hostPath, int pauseMicros)
    : hostPath_(std::move(hostPath)), pauseMicros_(pauseMicros) {}

BoardWriter::~BoardWriter() {
  // Keeps the child from outliving the test when Stop was not called.
  if (pid_ > 0) Stop();
}

bool BoardWriter::Start() {
  int stop[2], ready[2];
  if (::pipe(stop) != 0) return false;
  if (::pipe(ready) != 0) return false;
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    ::close(stop[1]);
    ::close(ready[0]);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    // A full pipe drops the mark: the test only asks for a commit after a moment.
    ::fcntl(ready[1], F_SETFL, O_NONBLOCK);
    // Opened after the fork because an SQLite connection must not be carried into a child process.
    sqlite3* db = OpenEnigmaDb(hostPath_);
    int failures = 0;
    char byte;
    // The read fails while the parent holds its end open and returns 0 once that is closed, which
    // ends the loop. This needs the child's own copy of the writing end closed first.
    for (int round = 1; ::read(stop[0], &byte, 1) < 0; ++round) {
      std::string r = std::to_string(round);
      // Each round changes all locations and adds a user in one transaction, so a consistent read
      // after round 3 finds "Round 3" in every location. IMMEDIATE takes the write lock at the
      // start.
      int rc = ExecSql(db, "BEGIN IMMEDIATE; UPDATE user_property SET prop_value = 'Round " + r +
                               "' WHERE prop_name = 'location'; INSERT INTO user (user_name) "
                               "VALUES ('New " +
                               r +
                               "'); INSERT INTO user_property VALUES (last_insert_rowid(), "
                               "'location', 'Round " +
                               r + "'); COMMIT");
      if (rc != SQLITE_OK) {
        ++failures;
        // A failure midway leaves the transaction open, and the next BEGIN would then fail as
        // well.
        ExecSql(db, "ROLLBACK");
      } else {
        (void)!::write(ready[1], "r", 1);
      }
      if (pauseMicros_ > 0) ::usleep(static_cast<useconds_t>(pauseMicros_));
    }
    CloseEnigmaDb(db);
    ::_exit(failures == 0 ? 0 : 1);
  }
  ::close(stop[0]);
  ::close(ready[1]);
  stop_ = stop[1];
  committed_ = ready[0];
  // A successful Start therefore means the writer has already committed at least once.
  return WaitForCommit();
}

bool BoardWriter::WaitForCommit() {
  if (committed_ < 0) return false;
  // The marks of the commits so far, then one more.
  char marks[4096];
  pollfd p{committed_, POLLIN, 0};
  // The zero timeout empties the pipe without waiting, so an old mark cannot pass for a new
  // commit.
  while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) &&
         ::read(committed_, marks, sizeof marks) > 0) {
  }
  p.revents = 0;
  // Waits up to 20 seconds. If the writer has ended, there is no byte to read and the result is
  // false.
  return ::poll(&p, 1, 20000) == 1 && (p.revents & POLLIN) && ::read(committed_, marks, 1) == 1;
}

bool BoardWriter::Stop() {
  if (pid_ <= 0) return false;
  ::close(stop_);
  stop_ = -1;
  int status = 0;
  pid_t pid = pid_;
  // Cleared before the wait, so a second Stop or the destructor does not wait for the same child
  // again.
  pid_ = -1;
  pid_t ended = ::waitpid(pid, &status, 0);
  // Only now: the writer's last mark must not meet a closed pipe.
  ::close(committed_);
  committed_ = -1;
  // True only if the child exited normally with no failed round.
  return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support

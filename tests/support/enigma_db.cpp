#include "support/enigma_db.h"

#include <sqlite3.h>
#include <unistd.h>

#include <stdexcept>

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
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

void Insert(sqlite3* db, sqlite3_stmt* statement, std::initializer_list<std::string> values) {
  int i = 1;
  for (const std::string& value : values) {
    sqlite3_bind_text(statement, i++, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  }
  Check(db, sqlite3_step(statement));
  sqlite3_reset(statement);
}

}  // namespace

sqlite3* OpenEnigmaDb(const std::string& hostPath) {
  sqlite3* db = nullptr;
  if (sqlite3_open(hostPath.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + hostPath);
  }
  sqlite3_busy_timeout(db, kBoardBusyMillis);
  return db;
}

void CloseEnigmaDb(sqlite3* db) { sqlite3_close(db); }

int ExecSql(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

void WriteEnigmaDb(const std::string& hostPath, const std::vector<EnigmaUser>& users) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((hostPath + suffix).c_str());
  sqlite3* db = OpenEnigmaDb(hostPath);
  Check(db, ExecSql(db, kLayout));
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
    std::string key = std::to_string(++id);
    Insert(db, user, {key, u.name});
    if (u.noProperties) continue;
    for (const char* secret : {"pw_pbkdf2_salt", "pw_pbkdf2_dk", "pw_hash_params"}) {
      Insert(db, property, {key, secret, kEnigmaSecret});
    }
    for (const auto& [name, value] : u.properties) Insert(db, property, {key, name, value});
  }
  sqlite3_finalize(user);
  sqlite3_finalize(property);
  Check(db, ExecSql(db, "COMMIT"));
  CloseEnigmaDb(db);
}

}  // namespace testing_support

#include "userfile/user_base_enigma.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/diagnostics.h"
#include "host/dos_file.h"
#include "host/local_time.h"
#include "host/signals.h"
#include "pc/pc_state.h"
#include "text/cp437.h"
#include "text/text_utils.h"
#include "userfile/user_base.h"

namespace userfile {
namespace {

// One page of users in id order, from the rowid bound to ?1: each user's
// rowid and id. Then the rows of the three properties the list needs for the
// ids from ?4 to ?5, found by their names (a user without one has none): one
// pass over that stretch of the board's (user_id, prop_name) index, cheaper
// than three searches of it per user. The values themselves are read from
// those rows afterwards, a bounded prefix each. The names are bound, never
// spliced into the text.
constexpr const char* kSelectUsers =
    "SELECT u.rowid, u.id FROM \"user\" AS u WHERE u.rowid >= ?1 ORDER BY u.rowid LIMIT ?2";
constexpr const char* kSelectProperties =
    "SELECT p.user_id, CASE p.prop_name WHEN ?1 THEN 0 WHEN ?2 THEN 1 ELSE 2 END, p.rowid"
    " FROM user_property AS p"
    " WHERE p.user_id BETWEEN ?4 AND ?5 AND p.prop_name IN (?1, ?2, ?3)";
constexpr const char* kCountUsers = "SELECT count(*) FROM \"user\"";
constexpr std::string_view kLocation = "location";
constexpr std::string_view kLastLogin = "last_login_timestamp";
constexpr std::string_view kAccountStatus = "account_status";

// The most bytes read of a value: a name or a location of 255 characters
// (the most a row shows) takes at most four bytes a character in UTF-8. A
// longer timestamp or status is not one, whatever its first bytes say.
constexpr int kTextBytes = 4 * text::Text::kMaxLength;
constexpr int kTimestampBytes = 64;
constexpr int kStatusBytes = 8;
// SQLite instructions between two looks at the time and the door's state.
constexpr int kProgressSteps = 1000;

// ENiGMA½'s account_status values: 0 disabled, 1 inactive, 2 active, 3 locked.
// Disabled and inactive accounts are left out of every list; a locked account
// (too many failed logons) is still one of the board's users.
bool LeftOut(std::string_view status) { return status == "0" || status == "1"; }

// The columns the door reads: the board's layout.
constexpr const char* kUserColumns[] = {"id", "user_name"};
constexpr const char* kPropertyColumns[] = {"user_id", "prop_name", "prop_value"};

// A user as the database holds the fields (the first bytes of each, UTF-8),
// turned into the row's texts only when the list asks for them: a search
// looks at one field of most users and shows none.
struct UserRow {
  sqlite3_int64 row = 0;  // the user's rowid, where a page read again starts
  bool listed = false;
  std::string name;
  std::string location;
  std::string lastLogin;  // empty when too long to be a timestamp
};

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Steps a statement that returns no rows and resets it for its next run.
int Run(sqlite3_stmt* statement) {
  int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string_view ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(text),
                          static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The door's clock (the host's monotonic one).
std::int64_t MonotonicNanos() { return host::GetClock().MonotonicNanos(); }

// The caller's line has hung up and the door has seen it: the door ends at
// its next pump point.
bool CallerHungUp() {
  pc::PcState* pc = pc::PcInUse::Find();
  if (pc == nullptr) return false;
  for (int i = 0; i < pc->activeCount; ++i) {
    const pc::ComPort* port = pc->active[i];
    if (port->line && port->line->hungUp()) return true;
  }
  return false;
}

// One column of one table, read by row through SQLite's incremental I/O: only
// the first bytes of a value are ever copied out of the file, however long
// the value is (a statement's substr would load all of it first). A number
// is read as its text; NULL and a missing row read as empty.
class ValueReader {
 public:
  ValueReader(const char* table, const char* column) : table_(table), column_(column) {}
  ~ValueReader() { Close(); }
  ValueReader(const ValueReader&) = delete;
  ValueReader& operator=(const ValueReader&) = delete;

  // At most most bytes of the value into *out; *tooLong when it has more.
  // SQLITE_OK, or the error that ends the read.
  int Read(sqlite3* db, sqlite3_int64 row, int most, std::string* out, bool* tooLong) {
    out->clear();
    *tooLong = false;
    int rc = blob_ == nullptr ? sqlite3_blob_open(db, "main", table_, column_, row, 0, &blob_)
                              : sqlite3_blob_reopen(blob_, row);
    if (rc == SQLITE_OK) {
      int bytes = sqlite3_blob_bytes(blob_);
      *tooLong = bytes > most;
      out->resize(static_cast<std::size_t>(std::min(bytes, most)));
      return out->empty() ? SQLITE_OK
                          : sqlite3_blob_read(blob_, out->data(), static_cast<int>(out->size()), 0);
    }
    // The handle is of no more use after a failed open or move; a value that
    // is not text (a number, NULL) is not one incremental I/O reads.
    Close();
    if (rc == SQLITE_NOMEM || rc == SQLITE_INTERRUPT) return rc;
    return ReadNumber(db, row, out);
  }
  // Ends the handle (it counts as a statement that holds the transaction).
  void Close() {
    if (blob_ != nullptr) sqlite3_blob_close(blob_);
    blob_ = nullptr;
    if (number_) sqlite3_reset(number_.get());
  }
  void Finalize() {
    Close();
    number_.reset();
  }

 private:
  int ReadNumber(sqlite3* db, sqlite3_int64 row, std::string* out) {
    if (!number_) {
      std::string sql = std::string("SELECT CASE WHEN typeof(\"") + column_ +
                        "\") IN ('integer', 'real') THEN CAST(\"" + column_ +
                        "\" AS TEXT) END FROM \"" + table_ + "\" WHERE rowid = ?1";
      sqlite3_stmt* raw = nullptr;
      int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
      number_.reset(raw);
      if (rc != SQLITE_OK) return rc;
    }
    sqlite3_bind_int64(number_.get(), 1, row);
    int rc = sqlite3_step(number_.get());
    if (rc == SQLITE_ROW) *out = std::string(ColumnText(number_.get(), 0));
    sqlite3_reset(number_.get());
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  const char* table_;
  const char* column_;
  sqlite3_blob* blob_ = nullptr;
  Statement number_;
};

class EnigmaUserBase : public UserBase {
 public:
  explicit EnigmaUserBase(const text::Text& dosPath) : dosPath_(dosPath) {}
  ~EnigmaUserBase() override { Close(); }

  std::int32_t CountUsers() override;
  // Each list starts at the first user, on the connection opened before
  // while it is still on the same file of the same schema (SQLite follows
  // what the board writes), else on one opened and checked afresh.
  void StartList() override {
    Rewind();
    if (db_ && !SameDatabase()) Close();
  }
  bool FetchUser(std::int32_t n) override;
  // The page read before the wait is read again from the next record on, so
  // what the board wrote meanwhile shows from there.
  void DoorWaited() override { waited_ = true; }
  text::Text Name() override { return EnigmaText(current_.name); }
  text::Text City() override { return city_ ? *city_ : EnigmaText(current_.location); }
  text::Text State() override { return {}; }
  text::Text LastCall() override { return EnigmaLastCall(current_.lastLogin); }
  void SetCity(const text::Text& city) override { city_ = city; }
  bool HasStates() const override { return false; }

 private:
  bool Open();
  bool CheckLayout();
  bool CheckTable(const char* table, std::span<const char* const> columns);
  bool LoadPage();
  bool ReadPage();
  bool SameDatabase();
  // The file's identity and the schema's version as the layout was checked.
  bool Identity(struct stat* file);
  int SchemaVersion();
  void Close() {
    names_.Finalize();
    values_.Finalize();
    users_.reset();
    properties_.reset();
    begin_.reset();
    commit_.reset();
    db_.reset();
  }
  void Rewind() {
    waited_ = false;
    first_ = 1;
    rows_.clear();
    nextRow_ = std::numeric_limits<sqlite3_int64>::min();
    atEnd_ = false;
    ended_ = false;
  }
  // A read begins: it may run until the deadline.
  void StartRead() {
    deadline_ = MonotonicNanos() + std::int64_t{kEnigmaStatementMillis} * 1000000;
    cut_ = Cut::kNone;
  }
  // SQLite's progress handler: ends the statement when the door must act or
  // the read has run too long.
  static int Progress(void* self);
  // A read that failed with rc ends the list and is said (once in a run),
  // unless the door stopped it to act.
  void ReadFailed(int rc);
  bool Failed(int rc) {
    ReadFailed(rc);
    return false;
  }
  // Says once per run what keeps the database from being read.
  void Fail(const std::string& hostPath, const std::string& reason) {
    if (said_) return;
    said_ = true;
    host::Diagnostic("ENiGMA user database " + hostPath + ": " + reason +
                     " (the user list stays empty)");
  }
  bool Refuse(const std::string& reason) {
    Fail(hostPath_, "not ENiGMA's user layout: " + reason);
    Close();
    return false;
  }

  enum class Cut { kNone, kStop, kTooLong };

  text::Text dosPath_;
  std::string hostPath_;
  Db db_;
  Statement users_;
  Statement properties_;
  // A page's read transaction, prepared once with the queries.
  Statement begin_;
  Statement commit_;
  ValueReader names_{"user", "user_name"};
  ValueReader values_{"user_property", "prop_value"};
  // The page read last: records first_ to first_ + rows_.size() - 1.
  std::int32_t first_ = 1;
  std::vector<UserRow> rows_;
  sqlite3_int64 nextRow_ = std::numeric_limits<sqlite3_int64>::min();
  bool atEnd_ = false;   // the page read last was the table's last
  bool ended_ = false;   // a read of this list failed or was stopped
  bool waited_ = false;  // the door waited since the page was read
  UserRow current_;
  std::optional<text::Text> city_;  // SetCity's, until the next record
  std::int64_t deadline_ = 0;
  Cut cut_ = Cut::kNone;
  bool said_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int schemaVersion_ = -1;
};

bool EnigmaUserBase::Identity(struct stat* file) { return ::stat(hostPath_.c_str(), file) == 0; }

// PRAGMA schema_version: the number the board's every change of the schema
// moves on; -1 when it cannot be read.
int EnigmaUserBase::SchemaVersion() {
  StartRead();
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db_.get(), "PRAGMA schema_version", -1, &raw, nullptr);
  Statement version(raw);
  if (rc == SQLITE_OK && sqlite3_step(version.get()) == SQLITE_ROW)
    return sqlite3_column_int(version.get(), 0);
  return -1;
}

bool EnigmaUserBase::SameDatabase() {
  struct stat file {};
  if (!Identity(&file) || file.st_dev != device_ || file.st_ino != inode_) return false;
  int version = SchemaVersion();
  return version >= 0 && version == schemaVersion_;
}

int EnigmaUserBase::Progress(void* self) {
  auto* base = static_cast<EnigmaUserBase*>(self);
  if (host::SignalPending() || CallerHungUp()) {
    base->cut_ = Cut::kStop;
    return 1;
  }
  if (MonotonicNanos() > base->deadline_) {
    base->cut_ = Cut::kTooLong;
    return 1;
  }
  return 0;
}

void EnigmaUserBase::ReadFailed(int rc) {
  // SQLite reports an allocation that failed as a result code; the door ends
  // on it as on any other.
  if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  ended_ = true;
  if (rc == SQLITE_INTERRUPT && cut_ == Cut::kStop) {
    Close();
    return;
  }
  std::string reason =
      rc == SQLITE_INTERRUPT && cut_ == Cut::kTooLong
          ? "a read took longer than " + std::to_string(kEnigmaStatementMillis) + " ms"
          : std::string(db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc));
  Fail(hostPath_, reason);
  Close();
}

bool EnigmaUserBase::Open() {
  hostPath_ = host::ResolveDosPath(dosPath_.view());
  // SQLite opens what it is given and would block on a FIFO or read a
  // device for ever: only a regular file (or none, which it reports) is a
  // database.
  std::optional<host::FileKind> kind = host::HostFileKind(hostPath_);
  if (kind && *kind != host::FileKind::kRegular) {
    Fail(hostPath_, std::string(host::FileKindText(*kind)) + ", not a regular file");
    return false;
  }
  // SQLite may take a name beginning "file:" as a URI with options; a path
  // with a directory in front of it is always a plain file name.
  std::string openPath = hostPath_.starts_with('/') ? hostPath_ : "./" + hostPath_;
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(openPath.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  db_.reset(raw);
  if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  if (rc != SQLITE_OK) {
    std::string reason = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc);
    int err = db_ ? sqlite3_system_errno(db_.get()) : 0;
    if (err != 0) reason += std::string(" (") + std::strerror(err) + ")";
    Fail(hostPath_, reason);
    db_.reset();
    return false;
  }
  sqlite3* db = db_.get();
  // The schema is the board's: nothing in it may run functions with side
  // effects, and nothing here may change the file or write a temporary one.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_busy_timeout(db, kEnigmaBusyMillis);
  sqlite3_progress_handler(db, kProgressSteps, Progress, this);
  if (auto hook = UserBaseInUse().enigmaConnectionHook) hook(db);
  StartRead();
  rc = sqlite3_exec(db, "PRAGMA query_only = 1; PRAGMA temp_store = MEMORY", nullptr, nullptr,
                    nullptr);
  if (rc != SQLITE_OK) {
    ReadFailed(rc);
    return false;
  }
  // What the layout check below holds for: this file, this schema.
  struct stat file {};
  if (Identity(&file)) {
    device_ = file.st_dev;
    inode_ = file.st_ino;
  }
  schemaVersion_ = SchemaVersion();
  return CheckLayout();
}

bool EnigmaUserBase::CheckTable(const char* table, std::span<const char* const> columns) {
  sqlite3* db = db_.get();
  auto prepare = [&](const char* sql, Statement* statement) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    statement->reset(raw);
    if (rc == SQLITE_OK && sqlite3_bind_parameter_count(raw) == 1)
      sqlite3_bind_text(raw, 1, table, -1, SQLITE_STATIC);
    return rc;
  };
  // What the schema says the name is: only an ordinary table is read, never a
  // view (a query of the board's choosing) or a virtual table.
  Statement entry;
  int rc = prepare("SELECT type, sql FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", &entry);
  if (rc == SQLITE_OK) rc = sqlite3_step(entry.get());
  if (rc == SQLITE_DONE) return Refuse(std::string("no table ") + table);
  if (rc != SQLITE_ROW) return Failed(rc);
  std::string type(ColumnText(entry.get(), 0));
  std::string sql(ColumnText(entry.get(), 1));
  if (type != "table") return Refuse(std::string(table) + " is a " + type + ", not a table");
  if (sqlite3_strnicmp(sql.c_str(), "CREATE VIRTUAL", 14) == 0)
    return Refuse(std::string(table) + " is a virtual table");
  entry.reset();

  // Rows are found by their rowid. The pragmas name the table in their text
  // (a pragma takes no bound value): one of the two names above.
  Statement list;
  rc = prepare(("PRAGMA table_list(\"" + std::string(table) + "\")").c_str(), &list);
  if (rc == SQLITE_OK) rc = sqlite3_step(list.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failed(rc);
  if (rc == SQLITE_ROW && sqlite3_column_int(list.get(), 4) != 0)
    return Refuse(std::string(table) + " is a table without rowid");
  list.reset();

  // The columns read are stored ones (a generated column is an expression of
  // the board's choosing), and no column takes the name of the rowid.
  Statement info;
  rc = prepare(("PRAGMA table_xinfo(\"" + std::string(table) + "\")").c_str(), &info);
  std::vector<bool> found(columns.size(), false);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(info.get());
    if (rc != SQLITE_ROW) break;
    std::string name(ColumnText(info.get(), 1));
    if (sqlite3_stricmp(name.c_str(), "rowid") == 0)
      return Refuse(std::string(table) + " has a column rowid");
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (sqlite3_stricmp(name.c_str(), columns[i]) != 0) continue;
      if (sqlite3_column_int(info.get(), 6) != 0)
        return Refuse(std::string(table) + "." + columns[i] + " is not a stored column");
      found[i] = true;
    }
  }
  if (rc != SQLITE_DONE) return Failed(rc);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!found[i]) return Refuse(std::string(table) + " has no column " + columns[i]);
  }
  return true;
}

bool EnigmaUserBase::CheckLayout() {
  StartRead();
  if (!CheckTable("user", kUserColumns) || !CheckTable("user_property", kPropertyColumns))
    return false;
  for (auto [sql, statement] :
       {std::pair{kSelectUsers, &users_}, std::pair{kSelectProperties, &properties_},
        std::pair{"BEGIN", &begin_}, std::pair{"COMMIT", &commit_}}) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
    statement->reset(raw);
    if (rc == SQLITE_ERROR || rc == SQLITE_AUTH) return Refuse(sqlite3_errmsg(db_.get()));
    if (rc != SQLITE_OK) return Failed(rc);
  }
  sqlite3_bind_int(users_.get(), 2, kEnigmaPageUsers);
  std::string_view names[] = {kLocation, kLastLogin, kAccountStatus};
  for (int i = 0; i < 3; ++i) {
    sqlite3_bind_text(properties_.get(), i + 1, names[i].data(), static_cast<int>(names[i].size()),
                      SQLITE_STATIC);
  }
  return true;
}

std::int32_t EnigmaUserBase::CountUsers() {
  Close();
  Rewind();
  if (!Open()) return -1;
  StartRead();
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db_.get(), kCountUsers, -1, &raw, nullptr);
  Statement count(raw);
  if (rc == SQLITE_OK) rc = sqlite3_step(count.get());
  if (rc != SQLITE_ROW) {
    count.reset();
    ReadFailed(rc);
    return -1;
  }
  sqlite3_int64 users = sqlite3_column_int64(count.get(), 0);
  count.reset();
  return static_cast<std::int32_t>(std::min<sqlite3_int64>(users, INT32_MAX));
}

bool EnigmaUserBase::FetchUser(std::int32_t n) {
  if (n < 1) return false;
  if (n < first_) Rewind();
  if (waited_) {
    waited_ = false;
    auto at = static_cast<std::size_t>(n - first_);
    if (at < rows_.size()) {
      nextRow_ = rows_[at].row;
      first_ = n;
      rows_.clear();
      atEnd_ = false;
    }
  }
  while (static_cast<std::size_t>(n - first_) >= rows_.size()) {
    if (atEnd_ || ended_) return false;
    if (!LoadPage()) return false;
  }
  const UserRow& row = rows_[static_cast<std::size_t>(n - first_)];
  if (!row.listed) return false;
  current_ = row;
  city_.reset();
  return true;
}

// The next page after the one read last, as one read transaction.
bool EnigmaUserBase::LoadPage() {
  if (!db_ && !Open()) {
    ended_ = true;
    return false;
  }
  first_ += static_cast<std::int32_t>(rows_.size());
  rows_.clear();
  StartRead();
  int rc = Run(begin_.get());
  if (rc == SQLITE_OK && !ReadPage()) return false;
  if (rc == SQLITE_OK) {
    rc = Run(commit_.get());
    if (rc == SQLITE_OK) return true;
  }
  rows_.clear();
  ReadFailed(rc);
  return false;
}

bool EnigmaUserBase::ReadPage() {
  struct Found {
    sqlite3_int64 row;
    std::optional<sqlite3_int64> property[3];
  };
  std::array<Found, kEnigmaPageUsers> found;
  // The page's users by id (a number, as the board's ids are), for the
  // properties to find their user.
  std::array<std::pair<sqlite3_int64, std::size_t>, kEnigmaPageUsers> byId;
  std::size_t count = 0, ids = 0;
  sqlite3_stmt* users = users_.get();
  sqlite3_bind_int64(users, 1, nextRow_);
  int rc;
  while (count < found.size() && (rc = sqlite3_step(users)) == SQLITE_ROW) {
    Found& f = found[count];
    f = Found{sqlite3_column_int64(users, 0), {}};
    if (sqlite3_column_type(users, 1) == SQLITE_INTEGER)
      byId[ids++] = {sqlite3_column_int64(users, 1), count};
    ++count;
  }
  sqlite3_reset(users);
  if (count < found.size()) {
    if (rc != SQLITE_DONE) return Failed(rc);
    atEnd_ = true;
  }

  std::sort(byId.begin(), byId.begin() + static_cast<std::ptrdiff_t>(ids));
  if (ids > 0) {
    sqlite3_stmt* properties = properties_.get();
    sqlite3_bind_int64(properties, 4, byId[0].first);
    sqlite3_bind_int64(properties, 5, byId[ids - 1].first);
    while ((rc = sqlite3_step(properties)) == SQLITE_ROW) {
      sqlite3_int64 id = sqlite3_column_int64(properties, 0);
      int which = sqlite3_column_int(properties, 1);
      auto [from, to] =
          std::equal_range(byId.begin(), byId.begin() + static_cast<std::ptrdiff_t>(ids),
                           std::pair{id, std::size_t{0}},
                           [](const auto& a, const auto& b) { return a.first < b.first; });
      // The first row of a property counts, as the board reads one.
      for (auto at = from; at != to; ++at) {
        std::optional<sqlite3_int64>& property = found[at->second].property[which];
        if (!property) property = sqlite3_column_int64(properties, 2);
      }
    }
    sqlite3_reset(properties);
    if (rc != SQLITE_DONE) return Failed(rc);
  }

  std::string status;
  bool tooLong = false;
  auto read = [&](ValueReader& reader, const std::optional<sqlite3_int64>& row, int most,
                  std::string* into) {
    into->clear();
    tooLong = false;
    return row ? reader.Read(db_.get(), *row, most, into, &tooLong) : SQLITE_OK;
  };
  rows_.resize(count);
  rc = SQLITE_OK;
  for (std::size_t i = 0; i < count; ++i) {
    UserRow& user = rows_[i];
    const Found& f = found[i];
    user.row = f.row;
    if ((rc = read(values_, f.property[2], kStatusBytes, &status)) != SQLITE_OK) break;
    user.listed = tooLong || !LeftOut(status);
    if (!user.listed) continue;
    if ((rc = read(names_, f.row, kTextBytes, &user.name)) != SQLITE_OK) break;
    if ((rc = read(values_, f.property[0], kTextBytes, &user.location)) != SQLITE_OK) break;
    if ((rc = read(values_, f.property[1], kTimestampBytes, &user.lastLogin)) != SQLITE_OK) break;
    if (tooLong) user.lastLogin.clear();
  }
  names_.Close();
  values_.Close();
  if (rc != SQLITE_OK) {
    rows_.clear();
    ReadFailed(rc);
    return false;
  }
  if (count > 0) {
    sqlite3_int64 last = found[count - 1].row;
    if (last == std::numeric_limits<sqlite3_int64>::max()) {
      atEnd_ = true;
    } else {
      nextRow_ = last + 1;
    }
  }
  return true;
}

// Takes count decimal digits from text at *at.
bool Digits(std::string_view text, std::size_t* at, int count, int* value) {
  if (*at + count > text.size()) return false;
  *value = 0;
  for (int i = 0; i < count; ++i) {
    char c = text[*at + i];
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  *at += count;
  return true;
}

bool Expect(std::string_view text, std::size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

}  // namespace

text::Text EnigmaLastCall(std::string_view timestamp) {
  std::size_t at = 0;
  int year, month, day, hour, minute, second = 0;
  if (!Digits(timestamp, &at, 4, &year) || !Expect(timestamp, &at, '-') ||
      !Digits(timestamp, &at, 2, &month) || !Expect(timestamp, &at, '-') ||
      !Digits(timestamp, &at, 2, &day))
    return {};
  if (!Expect(timestamp, &at, 'T') && !Expect(timestamp, &at, ' ')) return {};
  if (!Digits(timestamp, &at, 2, &hour) || !Expect(timestamp, &at, ':') ||
      !Digits(timestamp, &at, 2, &minute))
    return {};
  if (Expect(timestamp, &at, ':')) {
    if (!Digits(timestamp, &at, 2, &second)) return {};
    if (Expect(timestamp, &at, '.')) {
      std::size_t start = at;
      while (at < timestamp.size() && timestamp[at] >= '0' && timestamp[at] <= '9') ++at;
      if (at == start) return {};
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return {};

  host::LocalDateTime local{year, month, day, hour, minute, second, 0};
  if (at < timestamp.size()) {
    int offsetMinutes = 0;
    if (timestamp[at] == 'Z') {
      ++at;
    } else if (timestamp[at] == '+' || timestamp[at] == '-') {
      int sign = timestamp[at++] == '-' ? -1 : 1;
      int offsetHours, offsetMins = 0;
      if (!Digits(timestamp, &at, 2, &offsetHours)) return {};
      Expect(timestamp, &at, ':');
      if (at < timestamp.size() && !Digits(timestamp, &at, 2, &offsetMins)) return {};
      if (offsetHours > 23 || offsetMins > 59) return {};
      offsetMinutes = sign * (offsetHours * 60 + offsetMins);
    } else {
      return {};
    }
    if (at != timestamp.size()) return {};
    std::int64_t utc =
        text::UnixTimeOfUtc(year, month, day, hour, minute, second) - offsetMinutes * 60;
    local = host::LocalDateTimeAt(utc);
  }
  return LastCallText(local);
}

text::Text EnigmaText(std::string_view utf8) {
  std::string cp437 = text::Utf8ToCp437(utf8.substr(0, 4 * text::Text::kMaxLength));
  for (char& c : cp437) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text::Text(cp437);
}

std::unique_ptr<UserBase> MakeEnigmaUserBase(const text::Text& dosPath) {
  return std::make_unique<EnigmaUserBase>(dosPath);
}

void SetEnigmaConnectionHookForTest(void (*hook)(sqlite3*)) {
  UserBaseInUse().enigmaConnectionHook = hook;
}

}  // namespace userfile

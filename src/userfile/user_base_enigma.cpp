#include "userfile/user_base_enigma.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/diagnostics.h"
#include "host/dos_file.h"
#include "host/local_time.h"
#include "text/cp437.h"
#include "userfile/user_base.h"

namespace userfile {
namespace {

// One row per user in id order: the name, then the three properties the list
// needs, each selected by its name (a missing property reads as NULL). The
// names are bound, never spliced into the text.
constexpr const char* kSelectUsers =
    "SELECT u.user_name,"
    " (SELECT p.prop_value FROM user_property AS p WHERE p.user_id = u.id AND p.prop_name = ?1),"
    " (SELECT p.prop_value FROM user_property AS p WHERE p.user_id = u.id AND p.prop_name = ?2),"
    " (SELECT p.prop_value FROM user_property AS p WHERE p.user_id = u.id AND p.prop_name = ?3)"
    " FROM \"user\" AS u ORDER BY u.id";
constexpr std::string_view kLocation = "location";
constexpr std::string_view kLastLogin = "last_login_timestamp";
constexpr std::string_view kAccountStatus = "account_status";

// ENiGMA½'s account_status values: 0 disabled, 1 inactive, 2 active, 3 locked.
// Disabled and inactive accounts are left out of every list; a locked account
// (too many failed logons) is still one of the board's users.
bool LeftOut(const unsigned char* status) {
  if (status == nullptr) return false;
  std::string_view value(reinterpret_cast<const char*>(status));
  return value == "0" || value == "1";
}

struct UserRow {
  std::string name;
  std::string city;
  std::string lastCall;
};

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

std::string_view ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(text),
                          static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

class EnigmaUserBase : public UserBase {
 public:
  explicit EnigmaUserBase(const text::Text& dosPath) : dosPath_(dosPath) {}

  std::int32_t CountUsers() override {
    Load();
    return loaded_ ? static_cast<std::int32_t>(rows_.size()) : -1;
  }
  // A failed read keeps the snapshot read before, so a board that holds the
  // database a moment too long shows the users as they were.
  void StartList() override { Load(); }
  bool FetchUser(std::int32_t n) override {
    if (n < 1 || static_cast<std::size_t>(n) > rows_.size()) return false;
    current_ = rows_[static_cast<std::size_t>(n - 1)];
    return true;
  }
  text::Text Name() override { return text::Text(current_.name); }
  text::Text City() override { return text::Text(current_.city); }
  text::Text State() override { return {}; }
  text::Text LastCall() override { return text::Text(current_.lastCall); }
  void SetCity(const text::Text& city) override { current_.city = city.str(); }
  bool HasStates() const override { return false; }

 private:
  void Load();
  // Says once per run what keeps the database from being read.
  void Fail(const std::string& hostPath, const std::string& reason) {
    if (said_) return;
    said_ = true;
    host::Diagnostic("ENiGMA user database " + hostPath + ": " + reason +
                     " (the user list stays empty)");
  }

  text::Text dosPath_;
  std::vector<UserRow> rows_;
  UserRow current_;
  bool loaded_ = false;
  bool said_ = false;
};

void EnigmaUserBase::Load() {
  std::string hostPath = host::ResolveDosPath(dosPath_.view());
  // SQLite opens what it is given and would block on a FIFO or read a
  // device for ever: only a regular file (or none, which it reports) is a
  // database.
  std::optional<host::FileKind> kind = host::HostFileKind(hostPath);
  if (kind && *kind != host::FileKind::kRegular)
    return Fail(hostPath, std::string(host::FileKindText(*kind)) + ", not a regular file");
  // SQLite may take a name beginning "file:" as a URI with options; a path
  // with a directory in front of it is always a plain file name.
  std::string openPath = hostPath.starts_with('/') ? hostPath : "./" + hostPath;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(openPath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Db db(raw);
  // SQLite reports an allocation that failed as a result code; the door ends
  // on it as on any other.
  if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  if (rc != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
    int err = db ? sqlite3_system_errno(db.get()) : 0;
    if (err != 0) reason += std::string(" (") + std::strerror(err) + ")";
    return Fail(hostPath, reason);
  }
  // The schema is the board's: nothing in it may run functions with side
  // effects, and nothing here may change the file.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_busy_timeout(db.get(), kEnigmaBusyMillis);
  if (auto hook = UserBaseInUse().enigmaConnectionHook) hook(db.get());

  sqlite3_stmt* rawStatement = nullptr;
  rc = sqlite3_prepare_v2(db.get(), kSelectUsers, -1, &rawStatement, nullptr);
  Statement statement(rawStatement);
  if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  if (rc != SQLITE_OK) {
    std::string reason = sqlite3_errmsg(db.get());
    if (rc == SQLITE_ERROR || rc == SQLITE_AUTH) reason = "not ENiGMA's user layout: " + reason;
    return Fail(hostPath, reason);
  }
  std::string_view names[] = {kLocation, kLastLogin, kAccountStatus};
  for (int i = 0; i < 3; ++i) {
    sqlite3_bind_text(statement.get(), i + 1, names[i].data(), static_cast<int>(names[i].size()),
                      SQLITE_STATIC);
  }
  // One statement is one read transaction: the rows are one moment of the
  // board's database, whatever the board writes meanwhile.
  std::vector<UserRow> rows;
  rows.reserve(rows_.size());
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    if (LeftOut(sqlite3_column_text(statement.get(), 3))) continue;
    rows.push_back(UserRow{EnigmaText(ColumnText(statement.get(), 0)).str(),
                           EnigmaText(ColumnText(statement.get(), 1)).str(),
                           EnigmaLastCall(ColumnText(statement.get(), 2)).str()});
  }
  if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  if (rc != SQLITE_DONE) return Fail(hostPath, sqlite3_errmsg(db.get()));
  rows_ = std::move(rows);
  loaded_ = true;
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

// Days from 1970-01-01 to the proleptic Gregorian date (year, month, day).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  std::int64_t yearOfEra = year - era * 400;
  std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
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
    std::int64_t utc = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                       second - offsetMinutes * 60;
    local = host::LocalDateTimeAt(utc);
  }
  char field[32];
  std::snprintf(field, sizeof field, "%02d/%02d/%02d %02d:%02d", local.month, local.day,
                local.year % 100, local.hour, local.minute);
  return text::Text(field);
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

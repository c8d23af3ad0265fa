// ENiGMA½'s user database (db/user.sqlite3 of the board), read through SQLite
// while the board keeps writing it: opened read-only, with query_only on and
// temporary data in memory, for the count at start-up, and kept (with no
// transaction) for the lists while the file and its schema stay the same;
// opened and checked afresh at the start of a list when the board has
// replaced the file or changed its schema. A list reads it a page of users at
// a time, each page one short read transaction, none held while the caller
// reads, and reads afresh from the next record after the door has waited.
// Record n is the n-th row of the user table in id order; an account the
// board has switched off is a record the list passes over. At open the
// tables must be ordinary tables of the board's layout: a view, a virtual
// table or another layout is refused. Only the user's name and the
// properties location, last_login_timestamp and account_status are ever
// read, and of each only the first bytes a row can show; the password
// properties beside them are not. Every statement ends when a signal is
// noted, when the caller has hung up, or after kEnigmaStatementMillis. Each
// base owns its connection and the page it read last.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "text/text.h"
#include "userfile/user_base.h"

struct sqlite3;

namespace userfile {

// How long a read waits for a board that holds the database locked.
constexpr int kEnigmaBusyMillis = 200;
// The longest any one read may run (a statement, or one page of users): the
// board's own database answers in a few milliseconds at a million users.
constexpr int kEnigmaStatementMillis = 500;
// Users read in one page, one read transaction.
constexpr int kEnigmaPageUsers = 64;

// The base on the database at dosPath (a DOS path, as the configuration has it).
std::unique_ptr<UserBase> MakeEnigmaUserBase(const text::Text& dosPath);

// last_login_timestamp (ISO 8601, "2026-12-24T20:10:08.646+00:00"; an offset
// of Z, +HH:MM or +HHMM, or none for local time) as the last-call field
// "MM/DD/YY HH:MM" in local time; empty when it is not such a timestamp.
text::Text EnigmaLastCall(std::string_view timestamp);

// A text from the database (UTF-8) in code page 437: letters without a glyph
// become "?", and so do control characters, so a name can never carry an
// escape sequence to the caller's terminal. At most 255 bytes.
text::Text EnigmaText(std::string_view utf8);

// For tests: called with each connection right after it opens, before any
// statement is prepared (an authorizer goes in here); nullptr removes it.
void SetEnigmaConnectionHookForTest(void (*hook)(sqlite3*));

}  // namespace userfile

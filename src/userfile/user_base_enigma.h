// ENiGMA½'s user database (db/user.sqlite3 of the board), read through SQLite
// while the board keeps writing it: opened read-only for one statement at the
// start of every list, never held open, never written, never locked for
// writing. Only the user's name and the properties location,
// last_login_timestamp and account_status are ever selected; the password
// properties beside them are not. Each base owns the snapshot it read last.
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

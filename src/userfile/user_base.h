// The board's users as the viewer sees them: a count taken at start-up and
// record n with the four fields a row shows. Behind it is TriBBS's USERS.DAT
// (the default) or ENiGMA½'s SQLite database, as configuration line 7 chooses.
// This module owns the one user base in use; each base owns its own record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/local_time.h"
#include "text/text.h"
#include "userfile/users_file.h"

struct sqlite3;

namespace userfile {

// The last-call field as every user base gives it: MM/DD/YY HH:MM of a local
// date and time.
text::Text LastCallText(const host::LocalDateTime& local);

class UserBase {
 public:
  virtual ~UserBase() = default;

  // The users there are now; -1 when the base cannot be read.
  virtual std::int32_t CountUsers() = 0;
  // A list command is about to walk records 1 to the start-up count. A base
  // that reads a snapshot takes it here, so one list is one consistent view.
  virtual void StartList() {}
  // Makes record n (from 1) the current record. False when the base no longer
  // holds a record n: the list passes over it. A record that cannot be read
  // may leave the previous one current, as TriBBS's file does.
  virtual bool FetchUser(std::int32_t n) = 0;
  // The door has waited (a page's pager, a step of a long search) or a new
  // page begins: a base that keeps what it read checks it against the file
  // before it uses it again, so what the board wrote shows from here on.
  virtual void DoorWaited() {}

  // The current record's fields, at most 255 bytes of code page 437 each.
  virtual text::Text Name() = 0;
  virtual text::Text City() = 0;
  virtual text::Text State() = 0;
  // MM/DD/YY, a separator, HH:MM; shorter or empty when the base has less.
  virtual text::Text LastCall() = 0;
  // Replaces the current record's city, in memory only.
  virtual void SetCity(const text::Text& city) = 0;
  // Whether records carry a state; without one a row shows the city alone.
  virtual bool HasStates() const = 0;
};

// The kinds configuration line 7 may name: one table, user_base_kinds.def,
// read by the configuration reader, --help, the man page and the guide.
enum class UserBasePath {
  kNoPath,        // the keyword alone
  kPath,          // the keyword, a blank and the base's DOS path
  kOptionalPath,  // the path, or nothing: the reader then takes the setting pathSetting
};
struct UserBaseKind {
  std::string_view keyword;
  UserBasePath path;
  std::string_view pathSetting;  // kOptionalPath's environment setting, else empty
  std::unique_ptr<UserBase> (*make)(const text::Text& path);
  std::string_view boardNames;    // the board's names in its drop files, "|" between
  std::string_view sampleFolder;  // under ../shared/samples/real-userbases, or empty
  std::string_view help;
};

std::span<const UserBaseKind> UserBaseKinds();
// The kind whose keyword is keyword (exact bytes), or nullptr.
const UserBaseKind* FindUserBaseKind(std::string_view keyword);
// How line 7 is written for kind: "ENIGMA path", "SYNCHRONET [path]".
std::string UserBaseLineForm(const UserBaseKind& kind);

// Line 7 as read: the kind it names (nullptr when it names none) and the
// path (empty where a kOptionalPath kind's is left out). The keyword is the
// line's first word in any case; blanks around the path are dropped. An
// empty line is TRIBBS.
struct UserBaseLine {
  enum Fault {
    kNone,
    kNoKind,  // no such keyword, a path where none is taken, or none where one is
  };
  const UserBaseKind* kind = nullptr;
  text::Text path;
  Fault fault = kNone;
};
UserBaseLine ParseUserBaseLine(const text::Text& line,
                               std::span<const UserBaseKind> kinds = UserBaseKinds());

// The kind whose boardNames name the board software a drop file gives (the
// name in any letter case at its start, then its end or a byte that is no
// letter or digit: "Synchronet BBS for Linux  Version 3.20"), or nullptr;
// *boardName is then the name matched.
const UserBaseKind* UserBaseOfBoard(std::string_view software, std::string_view* boardName,
                                    std::span<const UserBaseKind> kinds = UserBaseKinds());

// Puts kind, with its path, in place of the user base in use.
void ChooseUserBase(const UserBaseKind& kind, const text::Text& path);

// The user base in use: TriBBS's file unless another was chosen.
UserBase& Users();

// The user base's state, all of it: the board's main directory (the one
// copy: the viewer sets it, TriBBS's file reads it), TriBBS's record buffer
// and handle, the base in use and the tests' hook on ENiGMA's connection. The
// Door holds it (door::Door::users); UserBaseInUse() returns the one in use
// and is defined beside the Door, so this room includes nothing of the door.
struct UserBaseState {
  // Empty, or ending in "\".
  text::Text usersDir;
  UsersFile usersFile;
  // Null until another base is chosen or the first use: TriBBS's file.
  std::unique_ptr<UserBase> inUse;
  void (*enigmaConnectionHook)(sqlite3*) = nullptr;
  // When line 7 names no user base and the drop file comes from a board with
  // a reader of its own: that reader's kind and the board's name, which the
  // diagnostic of a TriBBS file that does not open gives the sysop.
  const UserBaseKind* dropBoardKind = nullptr;
  std::string_view dropBoardName;
};
UserBaseState& UserBaseInUse();

}  // namespace userfile

#include "userfile/user_base.h"

#include <cstdio>
#include <string>

#include "host/diagnostics.h"
#include "host/dos_file.h"
#include "host/dos_path_note.h"
#include "text/text_utils.h"
#include "userfile/user_base_enigma.h"
#include "userfile/user_base_mystic.h"
#include "userfile/user_base_synchronet.h"
#include "userfile/user_base_wwiv.h"
#include "userfile/users_file.h"

namespace userfile {
namespace {

// TriBBS's MWORK\USERS.DAT under the board's main directory, read as the
// user file module does: in blocks while the file is unchanged, else open,
// read, close for every record.
class TribbsUserBase : public UserBase {
 public:
  std::int32_t CountUsers() override {
    OpenUsersFile();
    if (UserBaseInUse().usersFile.handle.isOpen != 1) SayNotOpened();
    std::int32_t count = CountUserRecords();
    CloseUsersFile();
    return count;
  }
  void StartList() override { UserRecordsWaited(); }
  bool FetchUser(std::int32_t n) override {
    FetchUserRecordInBlocks(n);
    return true;
  }
  void DoorWaited() override { UserRecordsWaited(); }
  text::Text Name() override { return UserName(); }
  text::Text City() override { return UserCity(); }
  text::Text State() override { return UserState(); }
  text::Text LastCall() override { return UserLastCall(); }
  void SetCity(const text::Text& city) override { SetUserCity(city); }
  bool HasStates() const override { return true; }

 private:
  // The caller sees an empty list, as the door always showed; the sysop or
  // the board's log learns why, once.
  void SayNotOpened() {
    if (said_) return;
    said_ = true;
    text::Text path = UsersFilePath();
    int handle = -1;
    int error = host::DosOpen(path.view(), host::DosOpenMode::kReadOnlyDenyNone, &handle);
    if (error == host::kDosOk) {
      host::DosClose(handle);  // there now: the board has just written it
      return;
    }
    std::string said =
        "TriBBS user file " + path.str() + ": " + host::DosErrorText(error) +
        " (the user list stays empty); host file tried: " + host::HostPathNote(path.view());
    // Under another board the sysop most likely meant that board's users.
    const UserBaseState& state = UserBaseInUse();
    if (state.dropBoardKind != nullptr)
      said += "; the drop file comes from " + std::string(state.dropBoardName) +
              ", whose users configuration line 7 " + UserBaseLineForm(*state.dropBoardKind) +
              " reads";
    host::Diagnostic(said);
  }

  bool said_ = false;
};

std::unique_ptr<UserBase> MakeTribbsUserBase(const text::Text&) {
  return std::make_unique<TribbsUserBase>();
}

// Letter case and letters as the board software's names are written, in
// ASCII whatever the locale.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z');
}

// The path rules as the rows write them (a rule no row uses yet is no fault).
[[maybe_unused]] constexpr UserBasePath kNoPath = UserBasePath::kNoPath;
[[maybe_unused]] constexpr UserBasePath kPath = UserBasePath::kPath;
[[maybe_unused]] constexpr UserBasePath kOptionalPath = UserBasePath::kOptionalPath;

// The rows are in user_base_kinds.def.
constexpr UserBaseKind kUserBaseKinds[] = {
#define USER_BASE_KIND(keyword, path, pathSetting, make, boardNames, sampleFolder, help) \
  {keyword, path, pathSetting, make, boardNames, sampleFolder, help},
#include "userfile/user_base_kinds.def"
#undef USER_BASE_KIND
};

std::unique_ptr<UserBase>& InUse() {
  std::unique_ptr<UserBase>& base = UserBaseInUse().inUse;
  if (!base) base = std::make_unique<TribbsUserBase>();
  return base;
}

}  // namespace

text::Text LastCallText(const host::LocalDateTime& local) {
  char field[32];
  std::snprintf(field, sizeof field, "%02d/%02d/%02d %02d:%02d", local.month % 100, local.day % 100,
                local.year % 100, local.hour % 100, local.minute % 100);
  return text::Text(field);
}

std::span<const UserBaseKind> UserBaseKinds() { return kUserBaseKinds; }

const UserBaseKind* FindUserBaseKind(std::string_view keyword) {
  for (const UserBaseKind& kind : kUserBaseKinds) {
    if (kind.keyword == keyword) return &kind;
  }
  return nullptr;
}

std::string UserBaseLineForm(const UserBaseKind& kind) {
  std::string form(kind.keyword);
  if (kind.path == UserBasePath::kPath) form += " path";
  if (kind.path == UserBasePath::kOptionalPath) form += " [path]";
  return form;
}

const UserBaseKind* UserBaseOfBoard(std::string_view software, std::string_view* boardName,
                                    std::span<const UserBaseKind> kinds) {
  std::size_t start = software.find_first_not_of(" \t");
  if (start == std::string_view::npos) return nullptr;
  software.remove_prefix(start);
  for (const UserBaseKind& kind : kinds) {
    std::string_view names = kind.boardNames;
    while (!names.empty()) {
      std::size_t bar = names.find('|');
      std::string_view name = names.substr(0, bar);
      names = bar == std::string_view::npos ? std::string_view() : names.substr(bar + 1);
      if (name.empty() || software.size() < name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < name.size() && same; ++i)
        same = AsciiUpper(software[i]) == AsciiUpper(name[i]);
      if (!same || (software.size() > name.size() && IsAsciiLetterOrDigit(software[name.size()])))
        continue;
      *boardName = name;
      return &kind;
    }
  }
  return nullptr;
}

UserBaseLine ParseUserBaseLine(const text::Text& line, std::span<const UserBaseKind> kinds) {
  UserBaseLine parsed;
  std::string_view bytes = line.view();
  std::size_t blank = bytes.find_first_of(" \t");
  text::Text keyword =
      bytes.empty() ? text::Text("TRIBBS") : text::UpCaseText(line.substr(0, blank));
  if (blank != std::string_view::npos) parsed.path = text::TrimText(line.substr(blank + 1));
  const UserBaseKind* kind = nullptr;
  for (const UserBaseKind& k : kinds) {
    if (k.keyword == keyword.view()) kind = &k;
  }
  bool pathGiven = !parsed.path.empty();
  if (kind == nullptr || (kind->path == UserBasePath::kNoPath && pathGiven) ||
      (kind->path == UserBasePath::kPath && !pathGiven)) {
    parsed.fault = UserBaseLine::kNoKind;
    return parsed;
  }
  // A path left out is the reader's to find: it takes the board's setting
  // (pathSetting) at every list, and says once when that is not set either.
  parsed.kind = kind;
  return parsed;
}

void ChooseUserBase(const UserBaseKind& kind, const text::Text& path) { InUse() = kind.make(path); }

UserBase& Users() { return *InUse(); }

}  // namespace userfile

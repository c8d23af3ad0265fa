#include "userfile/user_base.h"

#include "host/diagnostics.h"
#include "host/dos_file.h"
#include "host/dos_path_note.h"
#include "userfile/user_base_enigma.h"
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
    host::Diagnostic(
        "TriBBS user file " + path.str() + ": " + host::DosErrorText(error) +
        " (the user list stays empty); host file tried: " + host::HostPathNote(path.view()));
  }

  bool said_ = false;
};

std::unique_ptr<UserBase> MakeTribbs(const text::Text&) {
  return std::make_unique<TribbsUserBase>();
}

constexpr UserBaseKind kUserBaseKinds[] = {
    {"TRIBBS", false, MakeTribbs},
    {"ENIGMA", true, MakeEnigmaUserBase},
};

std::unique_ptr<UserBase>& InUse() {
  std::unique_ptr<UserBase>& base = UserBaseInUse().inUse;
  if (!base) base = std::make_unique<TribbsUserBase>();
  return base;
}

}  // namespace

const UserBaseKind* FindUserBaseKind(std::string_view keyword) {
  for (const UserBaseKind& kind : kUserBaseKinds) {
    if (kind.keyword == keyword) return &kind;
  }
  return nullptr;
}

void ChooseUserBase(const UserBaseKind& kind, const text::Text& path) { InUse() = kind.make(path); }

UserBase& Users() { return *InUse(); }

}  // namespace userfile

#include "userfile/user_base.h"

#include "userfile/user_base_enigma.h"
#include "userfile/users_file.h"

namespace userfile {
namespace {

// TriBBS's MWORK\USERS.DAT under the board's main directory, read exactly as
// the user file module does: open, read, close for every record.
class TribbsUserBase : public UserBase {
 public:
  std::int32_t CountUsers() override {
    OpenUsersFile();
    std::int32_t count = CountUserRecords();
    CloseUsersFile();
    return count;
  }
  bool FetchUser(std::int32_t n) override {
    FetchUserRecord(n);
    return true;
  }
  text::Text Name() override { return UserName(); }
  text::Text City() override { return UserCity(); }
  text::Text State() override { return UserState(); }
  text::Text LastCall() override { return UserLastCall(); }
  void SetCity(const text::Text& city) override { SetUserCity(city); }
  bool HasStates() const override { return true; }
};

std::unique_ptr<UserBase> MakeTribbs(const text::Text&) {
  return std::make_unique<TribbsUserBase>();
}

constexpr UserBaseKind kUserBaseKinds[] = {
    {"TRIBBS", false, MakeTribbs},
    {"ENIGMA", true, MakeEnigmaUserBase},
};

std::unique_ptr<UserBase>& InUse() {
  static std::unique_ptr<UserBase> base = std::make_unique<TribbsUserBase>();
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

void ResetUserBaseForTest() { InUse() = MakeTribbs(""); }

}  // namespace userfile

// The records of the Synchronet (user.tab, user.dat), WWIV and Mystic user
// files: the first byte picks the format, the rest is one record of any length
// (cut short, overlong, any bytes). Every field shown is at most 255 bytes with
// no control byte, a last call is nothing or a real MM/DD/YY HH:MM, and the
// record's secret fields (password, phone, addresses, e-mail, birth date,
// IP address, host name, notes) make no difference to anything taken from it:
// the same record with each of them overwritten parses the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "userfile/board_user_base.h"
#include "userfile/user_base_mystic.h"
#include "userfile/user_base_synchronet.h"
#include "userfile/user_base_wwiv.h"

namespace {

using Span = std::pair<std::size_t, std::size_t>;  // offset, length

// Where each fixed-offset format keeps what is never to be shown.
const std::vector<Span> kDatSecrets = {{60, 30},  {90, 30},  {122, 60}, {184, 60},
                                       {246, 30}, {306, 10}, {318, 8},  {326, 12},
                                       {338, 8},  {610, 40}, {687, 45}};
const std::vector<Span> kWwivSecrets = {{59, 13},  {72, 13},  {85, 31}, {154, 11}, {165, 9},
                                        {192, 61}, {497, 65}, {630, 3}, {908, 16}};
const std::vector<Span> kMysticSecrets = {{70, 16}, {86, 31},  {143, 10},  {153, 16}, {169, 16},
                                          {185, 4}, {190, 61}, {251, 610}, {972, 21}, {993, 51}};
// user.tab's secret fields, by number.
const int kTabSecrets[] = {4, 5, 6, 7, 8, 10, 11, 12, 14, 47};

void Overwrite(std::string& record, const std::vector<Span>& spans) {
  for (auto [at, length] : spans) {
    for (std::size_t i = at; i < at + length && i < record.size(); ++i) record[i] ^= 0x5A;
  }
}

// The bytes of user.tab field k changed to others that are no separator.
void OverwriteTabField(std::string& record, int k) {
  std::size_t end = std::min<std::size_t>(record.size(), 999);
  int field = 0;
  for (std::size_t at = 0; at < end; ++at) {
    char c = record[at];
    if (c == '\n' || c == '\0') return;
    if (c == '\t') {
      if (++field > k) return;
      continue;
    }
    if (field == k) record[at] = c == 'x' ? 'y' : 'x';
  }
}

bool InRange(const text::Text& field, std::size_t at, int low, int high) {
  int value = (field[at] - '0') * 10 + (field[at + 1] - '0');
  return field[at] >= '0' && field[at] <= '9' && field[at + 1] >= '0' && field[at + 1] <= '9' &&
         value >= low && value <= high;
}

void CheckShown(const text::Text& field) {
  fuzz::Check(field.size() <= 255, "a field is at most 255 bytes");
  for (std::size_t i = 0; i < field.size(); ++i)
    fuzz::Check(field[i] >= 0x20 && field[i] != 0x7F, "no control byte in a field");
}

void CheckUser(const userfile::BoardUser& user) {
  CheckShown(user.name);
  CheckShown(user.city);
  CheckShown(user.state);
  const text::Text& lastCall = user.lastCall;
  if (lastCall.empty()) return;
  fuzz::Check(lastCall.size() == 14, "MM/DD/YY HH:MM is 14 bytes");
  fuzz::Check(lastCall[2] == '/' && lastCall[5] == '/' && lastCall[8] == ' ' && lastCall[11] == ':',
              "the separators stand where the list reads them");
  fuzz::Check(InRange(lastCall, 0, 1, 12) && InRange(lastCall, 3, 1, 31) &&
                  InRange(lastCall, 6, 0, 99) && InRange(lastCall, 9, 0, 23) &&
                  InRange(lastCall, 12, 0, 59),
              "a real date and time");
}

bool Same(const userfile::BoardUser& a, const userfile::BoardUser& b) {
  return a.listed == b.listed && a.name == b.name && a.city == b.city && a.state == b.state &&
         a.lastCall == b.lastCall;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A zone with an offset, so the UTC times really move.
  static const bool zoneSet = ::setenv("TZ", "GNX-2", 1) == 0;
  fuzz::Check(zoneSet, "TZ set");
  if (size == 0) return 0;
  std::string record(fuzz::AsView(data + 1, size - 1));
  std::string masked = record;
  userfile::BoardUser user, again;
  switch (data[0] % 4) {
    case 0:
      for (int k : kTabSecrets) OverwriteTabField(masked, k);
      user = userfile::ParseSynchronetTabRecord(record);
      again = userfile::ParseSynchronetTabRecord(masked);
      break;
    case 1:
      Overwrite(masked, kDatSecrets);
      user = userfile::ParseSynchronetDatRecord(record);
      again = userfile::ParseSynchronetDatRecord(masked);
      break;
    case 2:
      Overwrite(masked, kWwivSecrets);
      user = userfile::ParseWwivRecord(record);
      again = userfile::ParseWwivRecord(masked);
      break;
    default:
      Overwrite(masked, kMysticSecrets);
      user = userfile::ParseMysticRecord(record);
      again = userfile::ParseMysticRecord(masked);
      break;
  }
  CheckUser(user);
  fuzz::Check(Same(user, again), "a secret field changes nothing that is shown");
  return 0;
}

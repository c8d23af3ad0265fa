// Writes a sample board's user file, <dir>/MWORK/USERS.DAT, for the demo and the
// benchmarks: the users the viewer's awkward cases need, then generated users
// with realistic names, cities and states, the same for the same seed. A share
// of the generated users called today (the DOS clock's date when it runs).
//
//   make_sample_board DIR [COUNT [SEED]] [--list]
//
// COUNT is the number of users in all (default 500, never fewer than the fixed
// ones), SEED any unsigned number (default 1). --list prints every record's
// name, city, state and last call, tab-separated, one line each.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "machine.h"
#include "userfile/users_file.h"

namespace {

struct User {
  std::string name;
  std::string city;
  std::string state;
  std::string lastCall;
};

// The list shows at most 31 bytes of a name, so this one loses its last letter there and the next
// its last nine.
constexpr std::string_view kName32 = "Maximilian Fitzgerald-Kensington";
constexpr std::string_view kName40 = "Bartholomew Christopher Worthington-Hale";
static_assert(kName32.size() == 32 && kName40.size() == 40);

// Users the list and search screens must cope with; "today" in lastCall is
// replaced by today's date.
const std::vector<User> kFixedUsers = {
    {"Kim Lee", "", "WA", "today 08:12"},   // no city, a state
    {"Pat Doe", "", "", "03/14/25 21:40"},  // neither
    {std::string(kName32), "Spokane", "WA", "today 10:05"},
    {std::string(kName40), "Walla Walla", "WA", "11/30/26 19:22"},
    {"Bj\x94rn \x99stlund", "Minneapolis", "MN", "07/04/26 12:00"},  // ö and Ö in code page 437
    {"JACKSON", "Jackson", "MS", "today 07:45"},
    {"Sonia Blake", "Portland", "OR", "12/01/26 17:30"},
    {"SMITH", "Smithfield", "RI", "02/29/24 23:59"},
    {"Smith John", "Boise", "ID", "today 13:13"},
    {"John Smith", "Seattle", "WA", "10/10/26 10:10"},
    {"Schmidt", "Milwaukee", "WI", "05/05/26 05:05"},
    {"MARY ANN JONES", "Tacoma", "WA", "today 06:30"},
    {"O'Brien", "Boston", "MA", "03/17/26 20:17"},
    {" Tom Baker", "Eugene", "OR", "09/09/25 09:09"},  // begins with a space
};

// Names are picked by index modulo the table's length, so adding, removing or moving an entry
// changes the users that a given seed produces. The same holds for the two tables below.
const char* const kFirstNames[] = {
    "James",   "Mary",    "Robert",  "Patricia", "Michael",  "Linda",     "William", "Barbara",
    "David",   "Susan",   "Richard", "Jessica",  "Joseph",   "Sarah",     "Thomas",  "Karen",
    "Charles", "Nancy",   "Daniel",  "Lisa",     "Matthew",  "Betty",     "Anthony", "Dorothy",
    "Mark",    "Sandra",  "Donald",  "Ashley",   "Steven",   "Kimberly",  "Paul",    "Donna",
    "Andrew",  "Emily",   "Joshua",  "Michelle", "Kenneth",  "Carol",     "Kevin",   "Amanda",
    "Brian",   "Melissa", "George",  "Deborah",  "Edward",   "Stephanie", "Ronald",  "Rebecca",
    "Timothy", "Laura",   "Jason",   "Sharon",   "Jeffrey",  "Cynthia",   "Ryan",    "Kathleen",
    "Gary",    "Amy",     "Jacob",   "Shirley",  "Nicholas", "Angela",    "Eric",    "Helen",
    "Larry",   "Brenda",  "Wayne",   "Tammy",    "Dale",     "Wanda",     "Rodney",  "Gail",
};

const char* const kLastNames[] = {
    "Smith",    "Johnson",   "Williams", "Brown",     "Jones",      "Garcia",   "Miller",
    "Davis",    "Rodriguez", "Martinez", "Hernandez", "Lopez",      "Gonzalez", "Wilson",
    "Anderson", "Thomas",    "Taylor",   "Moore",     "Jackson",    "Martin",   "Lee",
    "Perez",    "Thompson",  "White",    "Harris",    "Sanchez",    "Clark",    "Ramirez",
    "Lewis",    "Robinson",  "Walker",   "Young",     "Allen",      "King",     "Wright",
    "Scott",    "Torres",    "Nguyen",   "Hill",      "Flores",     "Green",    "Adams",
    "Nelson",   "Baker",     "Hall",     "Rivera",    "Campbell",   "Mitchell", "Carter",
    "Roberts",  "Schmidt",   "Schultz",  "Meyer",     "Olson",      "Larson",   "Peterson",
    "Kowalski", "Novak",     "O'Connor", "McDonald",  "Fitzgerald", "Dubois",   "Lindqvist",
    "Smyth",    "Rupert",    "Tymczak",  "Pfister",   "Lloyd",      "Ashcraft", "Blake",
};

struct Place {
  const char* city;
  const char* state;
};

const Place kPlaces[] = {
    {"Seattle", "WA"},      {"Spokane", "WA"},        {"Tacoma", "WA"},
    {"Olympia", "WA"},      {"Portland", "OR"},       {"Salem", "OR"},
    {"Boise", "ID"},        {"San Francisco", "CA"},  {"Los Angeles", "CA"},
    {"Sacramento", "CA"},   {"Fresno", "CA"},         {"Reno", "NV"},
    {"Las Vegas", "NV"},    {"Phoenix", "AZ"},        {"Tucson", "AZ"},
    {"Denver", "CO"},       {"Salt Lake City", "UT"}, {"Albuquerque", "NM"},
    {"Dallas", "TX"},       {"Houston", "TX"},        {"Austin", "TX"},
    {"El Paso", "TX"},      {"Oklahoma City", "OK"},  {"Wichita", "KS"},
    {"Omaha", "NE"},        {"Des Moines", "IA"},     {"Minneapolis", "MN"},
    {"Duluth", "MN"},       {"Milwaukee", "WI"},      {"Madison", "WI"},
    {"Chicago", "IL"},      {"Peoria", "IL"},         {"Detroit", "MI"},
    {"Grand Rapids", "MI"}, {"Columbus", "OH"},       {"Cleveland", "OH"},
    {"Indianapolis", "IN"}, {"Louisville", "KY"},     {"Nashville", "TN"},
    {"Memphis", "TN"},      {"Atlanta", "GA"},        {"Savannah", "GA"},
    {"Miami", "FL"},        {"Tampa", "FL"},          {"Orlando", "FL"},
    {"Charlotte", "NC"},    {"Raleigh", "NC"},        {"Richmond", "VA"},
    {"Baltimore", "MD"},    {"Philadelphia", "PA"},   {"Pittsburgh", "PA"},
    {"Newark", "NJ"},       {"New York", "NY"},       {"Buffalo", "NY"},
    {"Hartford", "CT"},     {"Providence", "RI"},     {"Boston", "MA"},
    {"Burlington", "VT"},   {"Portland", "ME"},       {"Anchorage", "AK"},
    {"Honolulu", "HI"},     {"Vancouver", "BC"},      {"Toronto", "ON"},
    {"Winnipeg", "MB"},
};

template <typename T, std::size_t N>
constexpr std::size_t Count(const T (&)[N]) {
  return N;
}

// splitmix64: small, fast, and the same sequence on every host.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The step is odd, so the state runs through all 2^64 values before it repeats; unsigned
    // overflow simply wraps.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    // A multiplication carries changes only towards the higher bits, so each shift and xor first
    // brings high bits down to the low ones.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1 and uses up one draw; n must not be 0.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// The remainder keeps it at two characters: 7 gives "07" and 2024 gives "24", which is how years
// are shortened.
std::string TwoDigits(unsigned n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", n % 100);
  return buf;
}

std::string Today() { return userfile::TodayText().str(); }

// A call today cannot have been later than now.
std::string TodayAt(std::string hhmm) {
  host::DosTime now = host::GetDosTime();
  std::string latest = TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
  // Both times are zero-padded HH:MM, so comparing them as strings orders them by time: at 09:05 a
  // call of "13:13" becomes "09:05", while "08:12" stays.
  return Today() + " " + std::min(hhmm, latest);
}

// The values come from one shared generator, so an added or dropped draw shifts the users after
// it. The number of draws differs by branch: a middle initial takes one more, an earlier date
// three. The clock decides no draw, so it changes only the last call of those who called today.
User GeneratedUser(Random& random) {
  User u;
  std::string first = kFirstNames[random.Below(Count(kFirstNames))];
  std::string last = kLastNames[random.Below(Count(kLastNames))];
  switch (random.Below(10)) {
    case 0:  // boards that upper-case every name
      u.name = first + " " + last;
      // toupper takes the value of an unsigned char or EOF; another negative value would be
      // undefined behaviour.
      for (char& c : u.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    case 1:  // a middle initial
      u.name = first + " " + static_cast<char>('A' + random.Below(26)) + ". " + last;
      break;
    default:
      u.name = first + " " + last;
  }
  const Place& place = kPlaces[random.Below(Count(kPlaces))];
  u.city = place.city;
  u.state = place.state;
  std::string time = TwoDigits(static_cast<unsigned>(random.Below(24))) + ":" +
                     TwoDigits(static_cast<unsigned>(random.Below(60)));
  if (random.Below(100) < 12) {
    u.lastCall = TodayAt(time);
  } else {
    unsigned month = 1 + static_cast<unsigned>(random.Below(12));
    // Days stop at 28, so the date exists in any month, February included.
    unsigned day = 1 + static_cast<unsigned>(random.Below(28));
    unsigned year = 2019 + static_cast<unsigned>(random.Below(7));
    // Years run from 2019 to 2025 and lose their century, as in "03/07/19 04:05". The list reads
    // the date from the first 8 bytes and the time from the 5 at offset 9, so these widths must
    // hold.
    u.lastCall = TwoDigits(month) + "/" + TwoDigits(day) + "/" + TwoDigits(year) + " " + time;
  }
  return u;
}

// The value and its closing NUL must fit into the field at offset; it is the caller who must see
// to that.
void Put(std::vector<char>& record, std::uint32_t offset, const std::string& value) {
  std::memcpy(record.data() + offset, value.data(), value.size());
  record[offset + value.size()] = '\0';
}

constexpr const char* kUsage =
    "usage: make_sample_board DIR [COUNT [SEED]] [--list]\n"
    "Writes DIR/MWORK/USERS.DAT: COUNT users (500) from SEED (1), today's callers dated\n"
    "today; --list prints them as name, city, state and last call.\n";

// Asked for: on standard output, exit 0. A command line that is wrong: on
// standard error, exit 2. Either way nothing is written.
int Usage(bool asked = false) {
  std::fputs(kUsage, asked ? stdout : stderr);
  return asked ? 0 : 2;
}

// Reads a decimal number that must run to the end of the string; on failure *value is left alone.
bool ParseNumber(const char* s, std::uint64_t* value) {
  char* end = nullptr;
  // strtoull sets errno on overflow but never clears it, so an older error would look like a
  // failure here.
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 10);
  // In turn: a number too big for the type, no digits at all, something after the digits as in
  // "12x", and a leading minus, which strtoull would accept and wrap, "-1" becoming the largest
  // value.
  if (errno != 0 || end == s || *end != '\0' || s[0] == '-') return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The stand-in's state (the clock, the DOS files) the user file is written through.
  static Machine machine;
  std::vector<const char*> args;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) {
      list = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return Usage(true);
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Usage();  // an option it does not know, not a directory to write into
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.empty() || args.size() > 3) return Usage();
  std::uint64_t count = 500;
  std::uint64_t seed = 1;
  // COUNT may be 0 to 1000000. The numbers are checked before the directory is made, so a wrong
  // command line leaves the disk untouched.
  if (args.size() >= 2 && (!ParseNumber(args[1], &count) || count > 1000000)) return Usage();
  if (args.size() >= 3 && !ParseNumber(args[2], &seed)) return Usage();

  std::filesystem::path dir = std::filesystem::path(args[0]) / "MWORK";
  std::error_code error;
  // With an error code this overload does not throw when the creation fails, and a directory that
  // is already there is no error. If it could not be made, the fopen below fails and reports it.
  std::filesystem::create_directories(dir, error);
  std::filesystem::path file = dir / "USERS.DAT";
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "make_sample_board: cannot write %s: %s\n", file.c_str(),
                 std::strerror(errno));
    return 1;
  }

  // The fixed users draw nothing, so the 15th user is the first generated one, and with the same
  // seed a larger COUNT begins with the users of a smaller one.
  Random random(seed);
  std::vector<char> record(userfile::UserRecordSize);
  for (std::uint64_t i = 0; i < std::max<std::uint64_t>(count, kFixedUsers.size()); ++i) {
    User u = i < kFixedUsers.size() ? kFixedUsers[i] : GeneratedUser(random);
    // substr(6) drops "today " and keeps the time, "today 08:12" giving "08:12". A generated call
    // already starts with a digit and passes unchanged.
    if (u.lastCall.rfind("today ", 0) == 0) u.lastCall = TodayAt(u.lastCall.substr(6));
    // The one buffer serves all records; clearing it keeps the end of a longer earlier value from
    // staying behind a shorter one.
    std::fill(record.begin(), record.end(), '\0');
    Put(record, userfile::kUserNameOffset, u.name);
    Put(record, userfile::kUserCityOffset, u.city);
    Put(record, userfile::kUserStateOffset, u.state);
    Put(record, userfile::kUserLastCallOffset, u.lastCall);
    std::fwrite(record.data(), 1, record.size(), out);
    if (list) {
      std::printf("%s\t%s\t%s\t%s\n", u.name.c_str(), u.city.c_str(), u.state.c_str(),
                  u.lastCall.c_str());
    }
  }
  // Closing writes out what is still buffered, so an error such as a full disk may show only now.
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "make_sample_board: cannot write %s: %s\n", file.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

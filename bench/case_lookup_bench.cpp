// What a board's letter case costs the user-file walk: FetchUserRecord over
// every record of a 2,000-user file in a directory of 20,000 other files, once
// with the file named as the door asks (MWORK\USERS.DAT) and once stored in
// lower case (mwork/users.dat), which the door finds without regard to case.
// Prints both rates and their ratio (target: the lower-case board within 1.2
// times the exact board's time). Run by hand:
//
//   build/dev/bench/bench_case_lookup_bench [USERS] [OTHER_FILES]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/door.h"
#include "machine.h"
#include "userfile/users_file.h"

namespace {

using Clock = std::chrono::steady_clock;

void MakeBoard(const std::string& dir, const std::string& mwork, const std::string& users,
               int records, int others) {
  std::filesystem::create_directories(dir + "/" + mwork);
  for (int i = 0; i < others; ++i) {
    std::ofstream(dir + "/" + mwork + "/msg" + std::to_string(i) + ".txt") << "x";
  }
  std::string record(userfile::UserRecordSize, '\0');
  std::ofstream out(dir + "/" + mwork + "/" + users, std::ios::binary);
  for (int n = 1; n <= records; ++n) {
    std::string name = "User " + std::to_string(n);
    record.replace(0, name.size() + 1, name + '\0');
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
}

// Best seconds of a few walks over every record.
double Walk(const std::string& dir, int records) {
  userfile::SetUsersDir(text::Text(dir + "/"));
  double best = 1e9;
  for (int pass = 0; pass < 5; ++pass) {
    Clock::time_point start = Clock::now();
    std::size_t checksum = 0;
    for (int n = 1; n <= records; ++n) {
      userfile::FetchUserRecord(n);
      checksum += userfile::UserName().size();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (checksum == 0) std::abort();
    if (seconds < best) best = seconds;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // The door's and the stand-in's state, as the program's main builds them.
  Machine machine;
  door::Door door;
  door::CurrentDoor current(door);
  int records = argc > 1 ? std::atoi(argv[1]) : 2000;
  int others = argc > 2 ? std::atoi(argv[2]) : 20000;
  char pattern[] = "/tmp/ganvix-case-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  std::string top = pattern;
  MakeBoard(top + "/exact", "MWORK", "USERS.DAT", records, others);
  MakeBoard(top + "/lower", "mwork", "users.dat", records, others);
  double exact = Walk(top + "/exact", records);
  double lower = Walk(top + "/lower", records);
  std::printf("FetchUserRecord over %d records, %d other files beside the user file:\n", records,
              others);
  std::printf("  MWORK/USERS.DAT (exact case)   %8.4f s  %9.0f records/s\n", exact,
              records / exact);
  std::printf("  mwork/users.dat (found by case) %8.4f s  %9.0f records/s\n", lower,
              records / lower);
  std::printf("  ratio                           %8.2f (target at most 1.20)\n", lower / exact);
  std::filesystem::remove_all(top);
  return 0;
}

// How fast the door walks the user file: FetchUserRecord (open, read, close for
// every record) over a generated 10,000-user board, beside a plain
// open-pread-close loop over the same file in the same run; and SoundexCode
// over a million generated names. Run by hand:
//
//   build/dev/bench/bench_userfile_bench [USERS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/door.h"
#include "machine.h"
#include "text/soundex.h"
#include "userfile/user_base.h"
#include "userfile/users_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The generator is built beside the benchmarks: <build>/samples/make_sample_board.
std::string GeneratorPath() {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "samples" / "make_sample_board").string();
}

double FetchPass(std::int32_t count, std::size_t* checksum) {
  Clock::time_point start = Clock::now();
  for (std::int32_t n = 1; n <= count; ++n) {
    userfile::FetchUserRecord(n);
    // The same look at the name as the plain loop takes: the figure is the
    // fetch's, not the text accessors'.
    const std::uint8_t* record = userfile::UserBaseInUse().usersFile.record;
    *checksum += std::find(record, record + 255, '\0') - record;
  }
  return count / Seconds(start);
}

double PlainPass(const std::string& path, std::int32_t count, std::size_t* checksum) {
  char record[userfile::UserRecordSize];
  Clock::time_point start = Clock::now();
  for (std::int32_t n = 1; n <= count; ++n) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    off_t at = static_cast<off_t>(n - 1) * userfile::UserRecordSize;
    if (::pread(fd, record, sizeof record, at) != static_cast<ssize_t>(sizeof record)) std::abort();
    ::close(fd);
    *checksum += std::find(record, record + 255, '\0') - record;
  }
  return count / Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  // The door's and the stand-in's state, as the program's main builds them.
  Machine machine;
  door::Door door;
  door::CurrentDoor current(door);
  std::int32_t users = argc > 1 ? std::atoi(argv[1]) : 10000;
  char pattern[] = "/tmp/ganvix-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  std::string dir = pattern;
  std::string command = GeneratorPath() + " " + dir + " " + std::to_string(users) + " 1";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot run %s\n", command.c_str());
    return 1;
  }
  std::string path = dir + "/MWORK/USERS.DAT";
  userfile::SetUsersDir(text::Text(dir + "/"));
  userfile::OpenUsersFile();
  std::int32_t count = userfile::CountUserRecords();
  userfile::CloseUsersFile();
  if (count != users) return 1;

  // Alternate the two loops so that both see the same cache and machine load;
  // keep the best pass of each.
  constexpr int kPasses = 7;
  double fetchBest = 0;
  double plainBest = 0;
  std::size_t fetchSum = 0;
  std::size_t plainSum = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    fetchBest = std::max(fetchBest, FetchPass(count, &fetchSum));
    plainBest = std::max(plainBest, PlainPass(path, count, &plainSum));
  }
  if (fetchSum != plainSum) {
    std::fprintf(stderr, "the two loops read different names\n");
    return 1;
  }
  std::printf("user file, %d records, best of %d passes:\n", count, kPasses);
  std::printf("  FetchUserRecord             %10.0f records/s\n", fetchBest);
  std::printf("  open-pread-close loop       %10.0f records/s\n", plainBest);
  std::printf("  ratio                       %10.2f (target at least 0.90)\n",
              fetchBest / plainBest);

  // A million names: first and last words of the board's users crossed.
  std::vector<text::Text> firsts;
  std::vector<text::Text> rests;
  for (std::int32_t n = 1; n <= count; ++n) {
    userfile::FetchUserRecord(n);
    firsts.push_back(text::FirstWord(userfile::UserName()));
    rests.push_back(text::AfterFirstWord(userfile::UserName()));
  }
  constexpr std::size_t kNames = 1000000;
  std::vector<text::Text> names;
  names.reserve(kNames);
  for (std::size_t i = 0; i < kNames; ++i) {
    names.push_back(firsts[i % firsts.size()] + " " + rests[(i * 7919) % rests.size()]);
  }
  std::size_t keySum = 0;
  Clock::time_point start = Clock::now();
  for (const text::Text& name : names) keySum += text::SoundexCode(name)[1];
  double seconds = Seconds(start);
  std::printf("SoundexCode, %zu names: %.3f s, %.0f names/s (checksum %zu)\n", kNames, seconds,
              kNames / seconds, keySum);

  std::filesystem::remove_all(dir);
  return 0;
}

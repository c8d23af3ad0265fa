// Throughput of the local ANSI interpreter into the console cells, headless:
// a 1 MB stream of screens as the door sends them (text lines, colour changes,
// cursor positions and moves, line clears and whole clears), fed in texts of
// at most 255 bytes as the door output writes them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "comm/door_output.h"
#include "comm/local_ansi.h"
#include "console/console.h"
#include "door/door.h"
#include "machine.h"

namespace {

std::string MakeStream(std::size_t size) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> attr(0, 255);
  std::uniform_int_distribution<int> column(1, 80);
  std::uniform_int_distribution<int> row(1, 23);
  std::uniform_int_distribution<int> small(1, 9);
  static const char kWords[] =
      "John Smith       Springfield, IL     03-14-94  Sysop of the Night Owl BBS ";
  std::string s;
  while (s.size() < size) {
    int p = pick(rng);
    if (p < 55) {
      std::size_t from = static_cast<std::size_t>(small(rng));
      s.append(kWords + from, sizeof kWords - 1 - from);
    } else if (p < 75) {
      s += comm::AnsiColorSequence(static_cast<std::int16_t>(attr(rng))).view();
    } else if (p < 85) {
      s += "\x1b[" + std::to_string(row(rng)) + ";" + std::to_string(column(rng)) + "H";
    } else if (p < 90) {
      s += "\x1b[" + std::to_string(small(rng)) + "ABCD"[small(rng) % 4];
    } else if (p < 94) {
      s += "\r\n";
    } else if (p < 97) {
      s += "\x1b[K\t|\b";
    } else if (p < 99) {
      s += "\x1b[s\x1b[23;1H\x1b[u";
    } else {
      s += (pick(rng) & 1) ? "\x1b[2J" : "\x0c";
    }
  }
  s.resize(size);
  return s;
}

}  // namespace

int main() {
  // The door's and the stand-in's state, as the program's main builds them.
  Machine machine;
  door::Door door;
  door::CurrentDoor current(door);
  constexpr std::size_t kSize = 1 << 20;
  constexpr std::size_t kChunk = 255;
  std::string stream = MakeStream(kSize);
  console::Window(1, 1, 80, 23);

  std::vector<double> rates;
  for (int pass = 0; pass < 15; ++pass) {
    door::Current().localAnsi = door::LocalAnsiState{};
    auto start = std::chrono::steady_clock::now();
    for (std::size_t pos = 0; pos < stream.size(); pos += kChunk)
      comm::LocalAnsiWriteText(std::string_view(stream).substr(pos, kChunk));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rates.push_back(static_cast<double>(kSize) / (1024.0 * 1024.0) / took.count());
  }
  std::sort(rates.begin(), rates.end());
  std::printf(
      "LocalAnsiWriteText, 1 MB mixed stream in %zu-byte texts: median %.1f MB/s, best %.1f MB/s\n",
      kChunk, rates[rates.size() / 2], rates.back());
  return 0;
}

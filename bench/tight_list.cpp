// The listing benchmark's anchor: the tightest honest program that does the
// door's V command for an ANSI caller. It sends, byte for byte, what the door
// sends from the V to the end-of-list prompt (the header bar, the rows in
// their colours, the pager prompt after every 18 rows, the double clear of a
// new page), and nothing of the door's machinery: the user file is read with
// one pread per block of 64 records, every colour sequence is formatted once
// before the list starts, the bytes go out in writes of 4 KB, and each pager
// prompt is answered by one blocking read of the caller's key. There is no
// local screen, no emulated UART and no wait of any other kind.
//
//   bench_tight_list LINE USERS_FILE
//
// LINE is the caller's line (a pty or any other character device or socket
// path the program may open for reading and writing), already in raw mode.
// The program waits for the command key, lists every record of USERS_FILE as
// the door lists TriBBS's MWORK\USERS.DAT, writes the end-of-list prompt,
// waits for one more key and ends. "S" at a pager prompt ends the list as the
// door's does (without the end-of-list prompt). bench/listing_bench.py runs it
// beside the door on the same board and checks that both sent the same bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kRecordSize = 1024;
constexpr std::size_t kBlockRecords = 64;
constexpr std::size_t kChunk = 4096;
constexpr int kRowsPerPage = 18;
constexpr std::size_t kFieldMax = 255;  // a field's text, as the door's Text holds it
constexpr std::size_t kColumnWidth = 32;
constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kCityOffset = 220;
constexpr std::size_t kStateOffset = 251;
constexpr std::size_t kLastCallOffset = 391;

constexpr std::string_view kClear = "\x1b[2J\x1b[H";
constexpr std::string_view kHeaderTitles =
    "User Name                       City/State                      Last Date/Time";
constexpr std::string_view kPagerText = "top or Any other key to continue... ";
constexpr std::string_view kEndOfList = "End of search...  Press any key... ";
constexpr std::string_view kNotAvailable = "Not Available.";
constexpr std::string_view kToday = " Today!  ";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_tight_list: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// The SGR sequence of every attribute, formatted once: ESC [ 0, ";5" for
// blink, ";1" for bright, ";3" and the foreground, ";4" and the background, m.
class Colours {
 public:
  Colours() {
    constexpr char kPcToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    for (int attr = 0; attr < 256; ++attr) {
      std::string& s = sequences_[attr];
      s = "\x1b[0";
      if (attr & 0x80) s += ";5";
      if (attr & 0x08) s += ";1";
      s += ";3";
      s += kPcToAnsi[attr & 0x07];
      s += ";4";
      s += kPcToAnsi[(attr >> 4) & 0x07];
      s += 'm';
    }
  }
  std::string_view Of(int foreground, int background) const {
    return sequences_[(foreground | (background << 4)) & 0xFF];
  }

 private:
  std::string sequences_[256];
};

// The caller's line: bytes collect in a 4 KB chunk that goes out whole, or
// before the program reads a key.
class Line {
 public:
  explicit Line(int fd) : fd_(fd) {}

  void Put(std::string_view bytes) {
    while (!bytes.empty()) {
      std::size_t room = kChunk - used_;
      std::size_t n = bytes.size() < room ? bytes.size() : room;
      std::memcpy(chunk_ + used_, bytes.data(), n);
      used_ += n;
      bytes.remove_prefix(n);
      if (used_ == kChunk) Flush();
    }
  }
  void Put(char c) { Put(std::string_view(&c, 1)); }
  void Spaces(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Put(' ');
  }

  void Flush() {
    std::size_t done = 0;
    while (done < used_) {
      ssize_t n = write(fd_, chunk_ + done, used_ - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("write");
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

  // Sends what is collected, then blocks for one key.
  char Key() {
    Flush();
    for (;;) {
      char c = 0;
      ssize_t n = read(fd_, &c, 1);
      if (n == 1) return c;
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = EPIPE;
      Fail("read");
    }
  }

 private:
  int fd_;
  char chunk_[kChunk];
  std::size_t used_ = 0;
};

// The user file, read a block of records at a time.
class Records {
 public:
  explicit Records(const char* path) {
    fd_ = open(path, O_RDONLY);
    if (fd_ < 0) Fail(path);
    struct stat st {};
    if (fstat(fd_, &st) != 0) Fail("fstat");
    count_ = static_cast<std::size_t>(st.st_size) / kRecordSize;
  }
  std::size_t count() const { return count_; }

  // Record n, counted from 0.
  const char* Record(std::size_t n) {
    if (n < first_ || n >= first_ + held_) {
      first_ = n;
      std::size_t want = count_ - n < kBlockRecords ? count_ - n : kBlockRecords;
      std::size_t bytes = want * kRecordSize;
      ssize_t got = pread(fd_, block_, bytes, static_cast<off_t>(n * kRecordSize));
      if (got != static_cast<ssize_t>(bytes)) Fail("pread (the file changed?)");
      held_ = want;
    }
    return block_ + (n - first_) * kRecordSize;
  }

 private:
  int fd_ = -1;
  std::size_t count_ = 0;
  std::size_t first_ = 0;
  std::size_t held_ = 0;
  char block_[kBlockRecords * kRecordSize];
};

// A field's text: the bytes from offset up to the first NUL, at most 255,
// never past the record's end.
std::string_view Field(const char* record, std::size_t offset) {
  std::size_t room = kRecordSize - offset < kFieldMax ? kRecordSize - offset : kFieldMax;
  const char* start = record + offset;
  const void* nul = std::memchr(start, 0, room);
  std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : room;
  return {start, length};
}

// bytes[pos, pos + n), empty when pos is past the end.
std::string_view Part(std::string_view bytes, std::size_t pos, std::size_t n) {
  if (pos >= bytes.size()) return {};
  return bytes.substr(pos, n);
}

// Today as the last-call field writes it: MM/DD/YY.
std::string TodayText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
                (local.tm_year + 1900) % 100);
  return text;
}

class Lister {
 public:
  Lister(Line& line, Records& records) : line_(line), records_(records), today_(TodayText()) {}

  void Run() {
    int rowsOnPage = 0;
    for (std::size_t n = 0; n < records_.count(); ++n) {
      if (rowsOnPage == 0) Header();
      Row(records_.Record(n), rowsOnPage % 2 != 0 ? 1 : 0);
      if (++rowsOnPage == kRowsPerPage) {
        SetColour(15, 0);
        char key = PagerPrompt();
        if (key == 'S' || key == 's') return;
        line_.Put(kClear);
        rowsOnPage = 0;
      }
    }
    SetColour(15, 0);
    BlankLine();
    line_.Put(kEndOfList);
    line_.Key();
  }

 private:
  void SetColour(int foreground, int background) {
    attr_ = (foreground | (background << 4)) & 0xFF;
    line_.Put(colours_.Of(foreground, background));
  }

  // A line end in light grey on black, then the colour that was in use again.
  void LineEnd() {
    int remembered = attr_;
    SetColour(7, 0);
    line_.Put("\r\n");
    SetColour(remembered & 0x0F, remembered >> 4);
  }
  void BlankLine() { LineEnd(); }

  // A field cut to 31 columns and filled to its 32.
  void Column(std::string_view text) {
    std::string_view shown = text.substr(0, kColumnWidth - 1);
    line_.Put(shown);
    line_.Spaces(kColumnWidth - shown.size());
  }

  void Header() {
    line_.Put(kClear);
    SetColour(15, 4);
    line_.Spaces(78);
    line_.Put('\r');
    line_.Put(kHeaderTitles);
    line_.Put("\n\n\r");
    SetColour(15, 0);
  }

  void Row(const char* record, int shade) {
    SetColour(14, shade);
    Column(Field(record, kNameOffset));
    SetColour(10, shade);
    std::string_view city = Field(record, kCityOffset);
    if (city.empty()) {
      city = kNotAvailable;
      SetColour(140, shade);
    }
    std::string_view state = Field(record, kStateOffset);
    // The city's column shows "city, state", cut to its 31 columns.
    location_.assign(city);
    location_ += ", ";
    location_ += state;
    Column(location_);
    SetColour(13, shade);
    std::string_view lastCall = Field(record, kLastCallOffset);
    if (Part(lastCall, 0, 8) == today_) {
      SetColour(140, shade);
      line_.Put(kToday);
    } else {
      line_.Put(Part(lastCall, 0, 9));
    }
    SetColour(15, shade);
    line_.Put(Part(lastCall, 9, 5));
    LineEnd();
  }

  char PagerPrompt() {
    BlankLine();
    SetColour(138, 0);
    line_.Put('<');
    SetColour(15, 0);
    line_.Put('S');
    SetColour(138, 0);
    line_.Put('>');
    SetColour(15, 0);
    line_.Put(kPagerText);
    return line_.Key();
  }

  Line& line_;
  Records& records_;
  Colours colours_;
  std::string today_;
  std::string location_;
  int attr_ = 7;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_tight_list LINE USERS_FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) Fail(argv[1]);
  static Records records(argv[2]);
  static Line line(fd);
  line.Key();  // the command key
  Lister lister(line, records);
  lister.Run();
  line.Flush();
  close(fd);
  return 0;
}

#include "session/caller_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;

// Bytes that arrive together at a moment; after each arrival the line has
// nothing more waiting, as a read finds it.
struct Arrival {
  std::int64_t ms;
  std::string bytes;
};

struct Case {
  std::string name;
  std::vector<Arrival> arrivals;
  std::string keys;  // what comes out as keys, in order
  bool filtering = true;
};

std::string KeysOf(const Case& c) {
  session::CallerKeyFilter filter;
  std::string keys;
  for (const Arrival& a : c.arrivals) {
    for (char b : a.bytes) filter.Take(static_cast<std::uint8_t>(b), a.ms * kMs, c.filtering);
    filter.Settle(a.ms * kMs);
    while (filter.HasKey()) keys.push_back(static_cast<char>(filter.NextKey()));
  }
  return keys;
}

TEST(CallerKeyFilterTest, AnswersAndKeySequencesNeverComeOutAsKeys) {
  const Case cases[] = {
      // Whole sequences, each as a terminal sends it.
      {"arrow keys", {{0, "\x1b[A\x1b[B\x1b[C\x1b[D"}}, ""},
      {"xterm F1-F4", {{0, "\x1bOP\x1bOQ\x1bOR\x1bOS"}}, ""},
      {"xterm F5, F12 and Ctrl+Right", {{0, "\x1b[15~\x1b[24~\x1b[1;5C"}}, ""},
      {"SyncTERM F5, Home, End, PgUp, PgDn, Insert",
       {{0, "\x1bOt\x1b[H\x1b[K\x1b[V\x1b[U\x1b[@"}},
       ""},
      {"a modifier in ESC O form", {{0, "\x1bO5P"}}, ""},
      {"Linux console F1", {{0, "\x1b[[A"}}, ""},
      {"a cursor-position report", {{0, "\x1b[12;40R"}}, ""},
      {"a RIPscrip identification in one burst", {{0, "RIPSCRIP015410"}}, ""},
      {"keys around them stay", {{0, "a\x1b[6;22Rb\x1bOSc"}}, "abc"},
      {"a report with the first key after it", {{0, "\x1b[1;1Rv\r\n"}}, "v\r\n"},
      // Split across reads: the rest is dropped whenever it comes.
      {"a report in three pieces", {{0, "\x1b["}, {1000, "6;2"}, {5000, "2R"}, {5001, "x"}}, "x"},
      {"an Esc and its [ within 50 ms", {{0, "\x1b"}, {49, "[C"}}, ""},
      {"the identification in two bursts 30 ms apart",
       {{0, "RIPSCR"}, {30, "IP015410"}, {31, "v"}},
       "v"},
      // The lone Esc.
      {"an Esc with nothing after it: a key after 50 ms",
       {{0, "\x1b"}, {49, ""}, {50, ""}},
       "\x1b"},
      {"an Esc then a letter", {{0, "\x1bq"}}, "\x1bq"},
      {"two Escs then an arrow", {{0, "\x1b\x1b[A"}}, "\x1b"},
      {"an Esc whose [ comes late is a key, and so are the rest",
       {{0, "\x1b"}, {50, ""}, {60, "[C"}},
       "\x1b[C"},
      // The R: a key at once unless the identification follows it.
      {"a lone R acts at once", {{0, "R"}}, "R"},
      {"R, r and more keys", {{0, "R"}, {10, "r"}, {20, "RV"}}, "RrRV"},
      {"a part of the identification, then nothing for 50 ms",
       {{0, "RIP"}, {49, ""}, {50, ""}},
       "RIP"},
      {"an identification that stops matching", {{0, "RIPSCRIP01541x"}}, "RIPSCRIP01541x"},
      {"a word that starts like it", {{0, "RIPLEY"}}, "RIPLEY"},
      // A sequence broken off: the breaking byte is a key of its own.
      {"Enter inside a sequence", {{0, "x\x1b[1\r"}}, "x\r"},
      {"a byte from 80h inside a sequence", {{0, "\x1bO\x82"}}, "\x82"},
      {"a sequence far too long ends at 32 bytes",
       {{0, "\x1b[" + std::string(32, '1') + "ab"}},
       "ab"},
      // A caller without ANSI: every byte is a key, at once.
      {"no ANSI: sequences", {{0, "\x1b[C\x1bOR"}}, "\x1b[C\x1bOR", false},
      {"no ANSI: a lone Esc", {{0, "\x1b"}}, "\x1b", false},
      {"no ANSI: the identification", {{0, "RIPSCRIP015410"}}, "RIPSCRIP015410", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeysOf(c), c.keys);
  }
}

TEST(CallerKeyFilterTest, TheHeldBytesSayWhenTheyBecomeKeys) {
  session::CallerKeyFilter filter;
  EXPECT_FALSE(filter.Holding());
  filter.Take(0x1B, 100 * kMs, true);
  ASSERT_TRUE(filter.Holding());
  EXPECT_EQ(filter.HeldUntil(), 150 * kMs);
  filter.Take('[', 120 * kMs, true);
  // A sequence under way holds nothing that could become a key.
  EXPECT_FALSE(filter.Holding());
  filter.Take('A', 130 * kMs, true);
  filter.Take('R', 200 * kMs, true);
  EXPECT_EQ(filter.HeldUntil(), 200 * kMs);  // at once, if nothing follows
  filter.Take('I', 210 * kMs, true);
  EXPECT_EQ(filter.HeldUntil(), 260 * kMs);
  EXPECT_FALSE(filter.HasKey());
}

TEST(CallerKeyFilterTest, AnsiSwitchedOffLetsAHeldEscGoFirst) {
  session::CallerKeyFilter filter;
  filter.Take(0x1B, 0, true);
  filter.Take('[', 1, false);
  ASSERT_TRUE(filter.HasKey());
  EXPECT_EQ(filter.NextKey(), 0x1B);
  ASSERT_TRUE(filter.HasKey());
  EXPECT_EQ(filter.NextKey(), '[');
  EXPECT_FALSE(filter.HasKey());
}

}  // namespace

/*
 * Runs TelnetCodec in both directions and compares the bytes it yields with literal expectations.
 * Received bytes go through Feed, which splits them into pieces and collects the caller's data and
 * the codec's negotiation replies separately. Output goes through SendAll, byte by byte, with an
 * optional end-of-output call. A codec keeps state between calls, so the table cases each start
 * with a new one, while the held CR and binary checks reuse one on purpose.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct Received {
  std::string data;
  std::string reply;
};

// Feeds the bytes in pieces of the given size (0: all at once).
Received Feed(TelnetCodec& codec, std::string_view bytes, std::size_t piece = 0) {
  // Both vectors are handed to every Receive call and gather the results across pieces.
  std::vector<std::uint8_t> data, reply;
  if (piece == 0) piece = bytes.size() == 0 ? 1 : bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::string_view part = bytes.substr(at, piece);
    codec.Receive(reinterpret_cast<const std::uint8_t*>(part.data()), part.size(), data, reply);
  }
  return {Text(data), Text(reply)};
}

TEST(TelnetTest, CommandsAndSubnegotiationsLeaveTheData) {
  struct Case {
    const char* name;
    std::string in;
    std::string data;
  };
  // Literals are broken after some hex escapes because a following letter such as b would be read
  // as part of the escape. Strings with a NUL inside need the s suffix or an explicit length, or
  // they would end at the NUL.
  const Case cases[] = {
      {"plain", "hello", "hello"},
      {"IAC IAC is one data byte",
       "a\xFF\xFF"
       "b",
       "a\xFF"
       "b"},
      {"NOP, AYT, GA, BRK, IP, AO, EL, EC, DM",
       "1\xFF\xF1"
       "2\xFF\xF6"
       "3\xFF\xF9"
       "4\xFF\xF3\xFF\xF4\xFF\xF5\xFF\xF8\xFF\xF7\xFF\xF2"
       "5",
       "12345"},
      {"subnegotiation with an escaped IAC inside",
       "x\xFF\xFA\x18\x00"
       "AN\xFF\xFFSI\xFF\xF0y"s,
       "xy"},
      {"stray SE",
       "a\xFF\xF0"
       "b",
       "ab"},
      {"CR NUL stays for the line's Enter rule", std::string("\r\0", 2), std::string("\r\0", 2)},
  };
  for (const Case& c : cases) {
    // Size 1 puts each byte of a command in its own Receive call, so the codec has to remember a
    // half-read command. Sizes 2 and 3 move the breaks, and 0 gives the whole input at once.
    for (std::size_t piece : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      TelnetCodec codec;
      Received r = Feed(codec, c.in, piece);
      EXPECT_EQ(r.data, c.data);
      EXPECT_EQ(r.reply, "");
    }
  }
}

TEST(TelnetTest, OptionsAreAnsweredOnceAndRefusedWhenNotDone) {
  struct Case {
    const char* name;
    std::string in;
    std::string reply;
  };
  // FD is DO, FB WILL, FE DONT and FC WONT. In the second case the first DO BINARY turns the
  // option on and is answered FF FB 00; the repeat changes nothing and gets no answer, which keeps
  // two sides from answering each other forever.
  const Case cases[] = {
      // What the board agreed (the door echoes, go-ahead suppressed) stays without an answer.
      {"DO ECHO and DO SGA already agreed", "\xFF\xFD\x01\xFF\xFD\x03", ""},
      {"DO BINARY taken, once", "\xFF\xFD\x00\xFF\xFD\x00"s, "\xFF\xFB\x00"s},
      {"WILL BINARY and WILL SGA taken", "\xFF\xFB\x00\xFF\xFB\x03"s, "\xFF\xFD\x00\xFF\xFD\x03"s},
      {"DO of what the door does not do", "\xFF\xFD\x1F\xFF\xFD\x18", "\xFF\xFC\x1F\xFF\xFC\x18"},
      {"WILL of what the door does not want", "\xFF\xFB\x1F\xFF\xFB\x01",
       "\xFF\xFE\x1F\xFF\xFE\x01"},
      {"DONT ECHO turns it off, once", "\xFF\xFE\x01\xFF\xFE\x01", "\xFF\xFC\x01"},
      {"DONT or WONT of what is off: no answer", "\xFF\xFE\x00\xFF\xFC\x1F"s, ""},
      {"WONT after WILL", "\xFF\xFB\x00\xFF\xFC\x00"s, "\xFF\xFD\x00\xFF\xFE\x00"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec codec;
    Received r = Feed(codec, c.in, 1);
    EXPECT_EQ(r.data, "");
    EXPECT_EQ(r.reply, c.reply);
  }
}

// With end false a trailing CR stays inside the codec, so a later call on the same codec can
// complete it.
std::string SendAll(TelnetCodec& codec, std::string_view bytes, bool end = true) {
  std::vector<std::uint8_t> out;
  for (char c : bytes) codec.Send(static_cast<std::uint8_t>(c), out);
  if (end) codec.EndOfOutput(out);
  return Text(out);
}

TEST(TelnetTest, SendingDoublesIacAndPadsALoneCrOutsideBinary) {
  struct Case {
    const char* name;
    std::string out;
    std::string wire;
  };
  const Case cases[] = {
      {"IAC doubled", "\xFFname\xFF", "\xFF\xFFname\xFF\xFF"},
      {"CR LF as it is", "line\r\n", "line\r\n"},
      {"lone CR gets NUL", "a\rb", std::string("a\r\0b", 4)},
      {"CR CR LF", "\r\r\n", std::string("\r\0\r\n", 4)},
      {"CR at the end of the output", "Wait\r", std::string("Wait\r\0", 6)},
      {"CR then IAC", "\r\xFF", std::string("\r\0\xFF\xFF", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec codec;
    EXPECT_EQ(SendAll(codec, c.out), c.wire);
  }
  // A CR is held until the next byte shows what follows.
  TelnetCodec codec;
  EXPECT_EQ(SendAll(codec, "x\r", false), "x");
  EXPECT_EQ(SendAll(codec, "\n"), "\r\n");
}

TEST(TelnetTest, BinaryLetsCrGoAlone) {
  TelnetCodec codec;
  Received r = Feed(codec, "\xFF\xFD\x00"s);
  // DO from the far side enables the door's sending direction. From then on a CR needs no NUL
  // after it, but FF still starts a command and must be doubled.
  ASSERT_TRUE(codec.LocalEnabled(telnet::kOptionBinary));
  EXPECT_EQ(SendAll(codec, "a\rb\xFF"), "a\rb\xFF\xFF");
}

}  // namespace
}  // namespace platform

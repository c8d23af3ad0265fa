#include "host/telnet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace host {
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
    for (std::size_t piece : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      TelnetCodec codec;
      Received r = Feed(codec, c.in, piece);
      EXPECT_EQ(r.data, c.data);
      EXPECT_EQ(r.reply, "");
    }
  }
}

constexpr std::string_view kDoEcho = "\xFF\xFD\x01";
constexpr std::string_view kDontEcho = "\xFF\xFE\x01";
constexpr std::string_view kWillEcho = "\xFF\xFB\x01";
constexpr std::string_view kWontEcho = "\xFF\xFC\x01";
constexpr std::string_view kDoSga = "\xFF\xFD\x03";
constexpr std::string_view kWillSga = "\xFF\xFB\x03";
constexpr std::string_view kDontSga = "\xFF\xFE\x03";
constexpr std::string_view kWontSga = "\xFF\xFC\x03";
const std::string kDoBinary = "\xFF\xFD\x00"s;
const std::string kWillBinary = "\xFF\xFB\x00"s;
const std::string kDontBinary = "\xFF\xFE\x00"s;
constexpr std::string_view kWillNaws = "\xFF\xFB\x1F";
constexpr std::string_view kDoNaws = "\xFF\xFD\x1F";
constexpr std::string_view kWontNaws = "\xFF\xFC\x1F";
constexpr std::string_view kDontNaws = "\xFF\xFE\x1F";
constexpr std::string_view kWillTtype = "\xFF\xFB\x18";
constexpr std::string_view kDoTtype = "\xFF\xFD\x18";
constexpr std::string_view kDontTtype = "\xFF\xFE\x18";
constexpr std::string_view kWontTtype = "\xFF\xFC\x18";
// What the door asks for on a connection it opened.
const std::string kOffers = std::string(kWillEcho) + std::string(kWillSga) + std::string(kDoSga);

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

using Start = TelnetCodec::Start;

TEST(TelnetTest, OnlyAConnectionTheDoorOpenedGetsItsOffers) {
  std::vector<std::uint8_t> out;
  TelnetCodec handedOver(Start::kHandedOver);
  handedOver.Offer(out);
  EXPECT_EQ(Text(out), "") << "a board may have negotiated, or the socket carries no telnet";
  TelnetCodec opened(Start::kOpenedByDoor);
  opened.Offer(out);
  EXPECT_EQ(Text(out), kOffers);
  out.clear();
  opened.Offer(out);
  EXPECT_EQ(Text(out), "") << "asked once";
}

// Request × state → the answer, as RFC 1143 has it: a request that matches
// the state is not answered, one that changes it is answered once, an answer
// to the door's own request is taken without a reply.
TEST(TelnetTest, RequestsAreAnsweredOnceByTheQMethod) {
  struct Case {
    const char* name;
    Start start;
    std::string before;  // received (and answered) first
    std::string request;
    std::string reply;
    bool echo, sgaOurs, sgaTheirs;  // the state afterwards
  };
  const Case cases[] = {
      // A handed-over connection: the state is not known, the first request of
      // each option is answered whatever it asks.
      {"line-mode client: DO ECHO, DO SGA", Start::kHandedOver, "", Cat({kDoEcho, kDoSga}),
       Cat({kWillEcho, kWillSga}), true, true, false},
      {"DO ECHO again: matches", Start::kHandedOver, std::string(kDoEcho), std::string(kDoEcho), "",
       true, false, false},
      {"WILL SGA agreed", Start::kHandedOver, "", std::string(kWillSga), std::string(kDoSga), false,
       false, true},
      {"WILL SGA again: matches", Start::kHandedOver, std::string(kWillSga), std::string(kWillSga),
       "", false, false, true},
      {"DONT ECHO after a board's agreement", Start::kHandedOver, "", std::string(kDontEcho),
       std::string(kWontEcho), false, false, false},
      {"DONT ECHO again: matches", Start::kHandedOver, std::string(kDontEcho),
       std::string(kDontEcho), "", false, false, false},
      {"WONT SGA", Start::kHandedOver, "", std::string(kWontSga), std::string(kDontSga), false,
       false, false},
      {"a flipping peer: each change answered once", Start::kHandedOver, "",
       Cat({kDoEcho, kDontEcho, kDoEcho, kDoEcho}), Cat({kWillEcho, kWontEcho, kWillEcho}), true,
       false, false},
      {"BINARY both ways taken", Start::kHandedOver, "", kDoBinary + kWillBinary,
       kWillBinary + "\xFF\xFD\x00"s, false, false, false},
      {"WILL NAWS agreed", Start::kHandedOver, "", std::string(kWillNaws), std::string(kDoNaws),
       false, false, false},
      {"TTYPE refused both ways", Start::kHandedOver, "", Cat({kWillTtype, kDoTtype}),
       Cat({kDontTtype, kWontTtype}), false, false, false},
      {"a refused DO is refused each time", Start::kHandedOver, "",
       Cat({kDoTtype, kDoTtype, kDontTtype}), Cat({kWontTtype, kWontTtype}), false, false, false},
      {"WONT NAWS, then WILL NAWS", Start::kHandedOver, "", Cat({kWontNaws, kWillNaws}),
       Cat({kDontNaws, kDoNaws}), false, false, false},
      // A connection the door opened: everything starts off and the offers
      // (ECHO and SGA both ways) wait for their answers.
      {"the offers agreed", Start::kOpenedByDoor, "", Cat({kDoEcho, kDoSga, kWillSga}), "", true,
       true, true},
      {"a client's own DO ECHO crossing the offer", Start::kOpenedByDoor, "", std::string(kDoEcho),
       "", true, false, false},
      {"the offers refused", Start::kOpenedByDoor, "", Cat({kDontEcho, kDontSga, kWontSga}), "",
       false, false, false},
      {"refused, then asked for after all", Start::kOpenedByDoor, std::string(kDontEcho),
       std::string(kDoEcho), std::string(kWillEcho), true, false, false},
      {"agreed, then turned off", Start::kOpenedByDoor, std::string(kDoEcho),
       Cat({kDontEcho, kDontEcho}), std::string(kWontEcho), false, false, false},
      {"agreed, DO ECHO again: matches", Start::kOpenedByDoor, std::string(kDoEcho),
       std::string(kDoEcho), "", true, false, false},
      {"DONT of what is off: no answer", Start::kOpenedByDoor, "", kDontBinary + "\xFF\xFC\x1F"s,
       "", false, false, false},
      {"DO BINARY taken", Start::kOpenedByDoor, "", kDoBinary, kWillBinary, false, false, false},
      {"WILL NAWS agreed", Start::kOpenedByDoor, "", std::string(kWillNaws), std::string(kDoNaws),
       false, false, false},
      {"WILL ECHO refused: the door echoes", Start::kOpenedByDoor, "", "\xFF\xFB\x01",
       "\xFF\xFE\x01", false, false, false},
      {"TTYPE refused, each time", Start::kOpenedByDoor, "",
       Cat({kWillTtype, kWillTtype, kDoTtype}), Cat({kDontTtype, kDontTtype, kWontTtype}), false,
       false, false},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (piece ? ", a byte at a time" : ""));
      // A connection the door opened has always had its offers.
      TelnetCodec codec(c.start);
      std::vector<std::uint8_t> offers;
      codec.Offer(offers);
      Feed(codec, c.before, piece);
      Received r = Feed(codec, c.request, piece);
      EXPECT_EQ(r.data, "");
      EXPECT_EQ(r.reply, c.reply);
      EXPECT_EQ(codec.LocalEnabled(telnet::kOptionEcho), c.echo);
      EXPECT_EQ(codec.LocalEnabled(telnet::kOptionSuppressGoAhead), c.sgaOurs);
      EXPECT_EQ(codec.RemoteEnabled(telnet::kOptionSuppressGoAhead), c.sgaTheirs);
    }
  }
}

std::string Naws(std::string_view value) {
  return "\xFF\xFA\x1F"s + std::string(value) + "\xFF\xF0"s;
}

TEST(TelnetTest, WindowSizeIsKeptWhileThePeerMaySendIt) {
  struct Case {
    const char* name;
    Start start;
    std::string in;
    bool known;
    std::uint16_t columns, rows;
  };
  const Case cases[] = {
      {"handed over: a board may have agreed NAWS", Start::kHandedOver, Naws("\x00\x50\x00\x19"s),
       true, 80, 25},
      {"agreed, then sent", Start::kOpenedByDoor,
       std::string(kWillNaws) + Naws("\x00\x84\x00\x2B"s), true, 132, 43},
      {"IAC IAC inside is a byte 255", Start::kHandedOver, Naws("\x00\xFF\xFF\x01\xFF\xFF"s), true,
       255, 0x01FF},
      {"the last report wins", Start::kHandedOver,
       Naws("\x00\x50\x00\x19"s) + "x" + Naws("\x00\x64\x00\x1E"s), true, 100, 30},
      {"zero: the peer does not know", Start::kHandedOver, Naws("\x00\x00\x00\x00"s), true, 0, 0},
      {"not agreed on a connection the door opened", Start::kOpenedByDoor,
       Naws("\x00\x50\x00\x19"s), false, 0, 0},
      {"after WONT NAWS", Start::kHandedOver, std::string(kWontNaws) + Naws("\x00\x50\x00\x19"s),
       false, 0, 0},
      {"too short", Start::kHandedOver, Naws("\x00\x50\x00"s), false, 0, 0},
      {"too long", Start::kHandedOver, Naws("\x00\x50\x00\x19\x00"s), false, 0, 0},
      {"a command inside spoils it", Start::kHandedOver, Naws("\x00\x50\xFF\xF1\x00\x19"s), false,
       0, 0},
      {"another option's subnegotiation", Start::kHandedOver,
       "\xFF\xFA\x18\x00\x50\x00\x19\xFF\xF0"s, false, 0, 0},
      {"a bad report keeps the good one", Start::kHandedOver,
       Naws("\x00\x50\x00\x19"s) + Naws("\x01"s), true, 80, 25},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      TelnetCodec codec(c.start);
      Received r = Feed(codec, c.in, piece);
      EXPECT_EQ(r.data.find_first_not_of('x'), std::string::npos) << "a value leaked into the data";
      EXPECT_EQ(codec.windowSize().known, c.known);
      EXPECT_EQ(codec.windowSize().columns, c.columns);
      EXPECT_EQ(codec.windowSize().rows, c.rows);
    }
  }
}

// A peer that sends requests and never reads: past the limit requests are
// dropped whole, the data among them still arrives, and once the answers
// are taken away requests are answered again.
TEST(TelnetTest, AnswersStopAtTheLimitAndRequestsAreDropped) {
  constexpr std::size_t kLimit = 64 * 1024;
  TelnetCodec codec;
  std::string storm;
  for (int i = 0; i < 100000; ++i) {
    storm += i % 2 ? kDontEcho : kDoEcho;
    storm += kDoTtype;
    if (i % 1000 == 0) storm += "k";
  }
  std::vector<std::uint8_t> data, reply;
  for (std::size_t at = 0; at < storm.size(); at += 4096) {
    std::string_view part = std::string_view(storm).substr(at, 4096);
    codec.Receive(reinterpret_cast<const std::uint8_t*>(part.data()), part.size(), data, reply,
                  kLimit);
  }
  EXPECT_EQ(Text(data), std::string(100, 'k'));
  EXPECT_GE(reply.size(), kLimit);
  EXPECT_LT(reply.size(), kLimit + 3) << "one answer at most past the limit";
  EXPECT_GT(codec.droppedRequests(), 100000u);
  // Whole answers only: the replies are a run of three-byte commands.
  ASSERT_EQ(reply.size() % 3, 0u);
  for (std::size_t i = 0; i < reply.size(); i += 3) ASSERT_EQ(reply[i], telnet::kIac) << i;
  reply.clear();
  Received r = Feed(codec, std::string(kDoTtype));
  EXPECT_EQ(r.reply, kWontTtype);
}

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
  ASSERT_TRUE(codec.LocalEnabled(telnet::kOptionBinary));
  EXPECT_EQ(SendAll(codec, "a\rb\xFF"), "a\rb\xFF\xFF");
}

}  // namespace
}  // namespace host

/*
 * Checks the byte-level rules that both ends of the attach protocol rely on, without opening a
 * socket. Messages are built by hand as a type byte, a two-byte length and a payload, then fed to
 * the reader whole, in pieces or malformed. Screen tests pass the encoder's output to the decoder
 * and compare the two copies, since a delta only makes sense on top of the screen the client
 * already holds. The remaining tests give plain values to the checks on keys, info text, peers and
 * socket paths.
 */
#include "attach/attach_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attach/attach_run_dir.h"
#include "support/temp_dir.h"

namespace attach {
namespace {

// The length goes low byte first, so 256 bytes of payload are announced as 00 01. Only 16 bits are
// written, so a payload must not exceed 65535 bytes.
std::string Frame(std::uint8_t type, std::string_view payload) {
  std::string out;
  out.push_back(static_cast<char>(type));
  out.push_back(static_cast<char>(payload.size() & 0xFF));
  out.push_back(static_cast<char>(payload.size() >> 8));
  out.append(payload);
  return out;
}

// Announces a length without supplying the payload, which lets a test see what the reader decides
// from the header alone.
std::string Header(std::uint8_t type, std::size_t length) {
  std::string out(1, static_cast<char>(type));
  out.push_back(static_cast<char>(length & 0xFF));
  out.push_back(static_cast<char>((length >> 8) & 0xFF));
  return out;
}

TEST(AttachMessageReaderTest, HandsOutWholeMessagesHoweverTheBytesArrive) {
  // The frames take 5, 3 and 259 bytes. The 256-byte payload is there because its length needs the
  // high byte.
  std::string stream = Frame(0x02, "ab") + Frame(0x03, "") + Frame(0x02, std::string(256, 'k'));
  // Pieces of 1 and 2 split the headers, 5 ends exactly on the first frame, and the full size
  // delivers all three messages in one Feed, so Next must be called until it is empty.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, stream.size()}) {
    SCOPED_TRACE(piece);
    MessageReader reader;
    std::vector<Message> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(std::string_view(stream).substr(at, piece));
      while (auto m = reader.Next()) got.push_back(*m);
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, 0x02);
    EXPECT_EQ(got[0].payload, "ab");
    EXPECT_EQ(got[1].type, 0x03);
    EXPECT_EQ(got[1].payload, "");
    EXPECT_EQ(got[2].payload, std::string(256, 'k'));
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.Held(), 0u);
  }
}

TEST(AttachMessageReaderTest, RefusesWhatNoMessageMayBeAsSoonAsItShows) {
  struct Case {
    const char* name;
    std::string bytes;
    bool fails;
  };
  const Case cases[] = {
      {"unknown type", std::string("\x7f", 1), true},
      {"type zero", std::string("\x00\x01\x00x", 4), true},
      // Refused at its header, before any of its 65535 bytes arrive.
      {"huge length", Header(0x83, 65535), true},
      {"keys one longer than allowed", Header(0x02, kMaxKeysPayload + 1), true},
      {"detach with a payload", Frame(0x03, "x"), true},
      {"a half message waits", Header(0x02, 10) + "abc", false},
      {"half a header waits", std::string("\x02\x05", 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageReader reader;
    reader.Feed(c.bytes);
    EXPECT_FALSE(reader.Next().has_value());
    EXPECT_EQ(reader.failed(), c.fails);
    if (c.fails) {
      // A failed reader offers no room, so a caller that reads at most Room() bytes takes in
      // nothing more.
      EXPECT_EQ(reader.Room(), 0u);
    }
  }
}

TEST(AttachMessageReaderTest, NeverHoldsMoreThanOneWholeMessage) {
  MessageReader reader;
  reader.Feed(Header(0x83, kMaxScreenPayload));
  // Next is deliberately not called, so the payload stays in the reader and fills it up.
  reader.Feed(std::string(reader.Room(), 'x'));
  EXPECT_EQ(reader.Room(), 0u);
  EXPECT_LE(reader.Held(), kHeaderBytes + kMaxPayload);
}

TEST(AttachHelloTest, RoundTripAndMalformed) {
  auto hello = DecodeHello(EncodeHello(7, Mode::kKeys));
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->version, 7);
  // The decoded mode is a plain number, not a Mode; kKeys travels as 2.
  EXPECT_EQ(hello->mode, 2);
  // The cases are too short, a wrong first letter, one byte too long, and empty. An explicit
  // length is what keeps the bytes after a NUL in the literal.
  for (std::string bad : {std::string("GNVX\x01\x00"), std::string("XNVX\x01\x00\x02", 7),
                          std::string("GNVX\x01\x00\x02\x00", 8), std::string()}) {
    EXPECT_FALSE(DecodeHello(bad).has_value()) << bad.size();
  }
}

// Cells alternate character and attribute bytes, hence the step of 2. Every position becomes a
// space with attribute 7.
ScreenState Blank() {
  ScreenState s;
  for (std::size_t i = 0; i < s.cells.size(); i += 2) {
    s.cells[i] = ' ';
    s.cells[i + 1] = 7;
  }
  return s;
}

TEST(AttachScreenTest, FirstScreenHasEveryRowThenOnlyChangedRows) {
  ScreenState door = Blank();
  door.cells[0] = 'A';
  // Starts zeroed, unlike the door's blanks, so a row missing from the first screen would show up
  // in the comparison.
  ScreenState client{};
  // With no previous screen to compare against, all 25 rows are sent: 3 + 25 * 161 = 4028 bytes.
  auto first = EncodeScreen(door, nullptr);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), kMaxScreenPayload);
  ASSERT_TRUE(ApplyScreen(*first, client));
  EXPECT_EQ(client.cells, door.cells);

  EXPECT_FALSE(EncodeScreen(door, &door).has_value());  // nothing changed
  // The copy must be taken before the edits, as it stands for what the client already has.
  ScreenState before = door;
  // Rows count from 1 and take 160 bytes, so this is byte 9 * 160 + 4 = 1444, the character in
  // column 3. The next edit hits byte 3999, the very last one.
  door.cells[(10 - 1) * kRowBytes + 4] = 'Z';     // row 10
  door.cells[(25 - 1) * kRowBytes + 159] = 0x1E;  // row 25, last attribute
  door.cursorColumn = 80;
  door.cursorRow = 25;
  door.cursorVisible = false;
  auto delta = EncodeScreen(door, &before);
  ASSERT_TRUE(delta.has_value());
  // Three cursor bytes, then for each changed row its index and its cells: 3 + 2 * 161 = 325.
  EXPECT_EQ(delta->size(), 3 + 2 * (1 + kRowBytes));
  ASSERT_TRUE(ApplyScreen(*delta, client));
  EXPECT_EQ(client.cells, door.cells);
  EXPECT_EQ(client.cursorColumn, 80);
  EXPECT_EQ(client.cursorRow, 25);
  EXPECT_FALSE(client.cursorVisible);

  // A cursor move alone is a screen of no rows.
  before = door;
  door.cursorColumn = 1;
  auto moved = EncodeScreen(door, &before);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->size(), 3u);
}

TEST(AttachScreenTest, MalformedScreensLeaveTheStateAlone) {
  // A full-sized row of 'x' differs from the blank state, so cells written before a refusal would
  // be noticed.
  std::string row(1 + kRowBytes, 'x');
  auto withRow = [&](std::uint8_t index) {
    std::string r = row;
    r[0] = static_cast<char>(index);
    return r;
  };
  struct Case {
    const char* name;
    std::string payload;
  };
  // Each payload breaks one rule. The first three bytes are cursor column (1 to 80), cursor row (1
  // to 25) and visibility (0 or 1); 0x51 is 81 and 0x1a is 26.
  const Case cases[] = {
      {"too short", "\x01\x01"},
      {"cursor column 0", std::string("\x00\x01\x01", 3)},
      {"cursor column 81", "\x51\x01\x01"},
      {"cursor row 26", "\x01\x1a\x01"},
      {"visibility 2", "\x01\x01\x02"},
      {"row index 0", std::string("\x01\x01\x01", 3) + withRow(0)},
      {"row index 26", std::string("\x01\x01\x01", 3) + withRow(26)},
      {"part of a row", std::string("\x01\x01\x01", 3) + withRow(1).substr(0, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenState state = Blank();
    ScreenState untouched = state;
    EXPECT_FALSE(ApplyScreen(c.payload, state));
    EXPECT_EQ(state.cells, untouched.cells);
    EXPECT_EQ(state.cursorColumn, untouched.cursorColumn);
  }
}

// A zero byte starts a two-byte key whose second byte is the scan code. In "x 0 0 y" the second
// zero is that scan code and y is a key by itself, while "x 0" stops halfway through a key.
TEST(AttachKeysTest, AnExtendedKeyComesWhole) {
  EXPECT_TRUE(KeysWellFormed("a"));
  EXPECT_TRUE(KeysWellFormed(std::string("\x00\x41", 2)));
  EXPECT_TRUE(KeysWellFormed(std::string("x\x00\x00y", 4)));  // 0 then scan code 0
  EXPECT_FALSE(KeysWellFormed(std::string("x\x00", 2)));
  EXPECT_FALSE(KeysWellFormed(""));
}

TEST(AttachInfoTest, ValuesByKey) {
  // "nodeling" begins with "node", so a lookup has to match the whole key. A value may contain
  // spaces, and an absent key gives an empty string.
  std::string info = "node=3\ncaller=Jane Caller\nused=12\nnodeling=9\n";
  EXPECT_EQ(InfoValue(info, "node"), "3");
  EXPECT_EQ(InfoValue(info, "caller"), "Jane Caller");
  EXPECT_EQ(InfoValue(info, "left"), "");
}

TEST(AttachPeerTest, OwnUserRootAndTheAttachGroupOnly) {
  struct Case {
    const char* name;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    std::optional<gid_t> group;
    bool allowed;
  };
  const Case cases[] = {
      {"the door's own user", 1000, 1000, {}, std::nullopt, true},
      {"root", 0, 0, {}, std::nullopt, true},
      {"another user", 1001, 1001, {}, std::nullopt, false},
      {"another user, group unset", 1001, 50, {50}, std::nullopt, false},
      {"primary group is the attach group", 1001, 50, {}, 50, true},
      {"supplementary group is the attach group", 1001, 1001, {20, 50}, 50, true},
      {"another group", 1001, 1001, {20, 51}, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The door runs as uid 1000 here. With no attach group set, membership of group 50 gains
    // nothing; with it set to 50, either a primary or a supplementary match is enough.
    EXPECT_EQ(PeerAllowed(c.uid, c.gid, c.groups, 1000, c.group), c.allowed);
  }
}

// Digits name a node, "pid" plus digits names a process, and anything with a slash is taken as a
// path unchanged. Other words give an empty string.
TEST(AttachRunDirTest, TargetsAndTheSocketOrder) {
  EXPECT_EQ(SocketPathForTarget("/r", "3"), "/r/node3.sock");
  EXPECT_EQ(SocketPathForTarget("/r", "pid42"), "/r/pid42.sock");
  EXPECT_EQ(SocketPathForTarget("/r", "/elsewhere/x.sock"), "/elsewhere/x.sock");
  EXPECT_EQ(SocketPathForTarget("/r", "three"), "");
  EXPECT_EQ(SocketPathForTarget("/r", "pid"), "");
  EXPECT_EQ(SocketPathForTarget("/r", "../x"), "../x");  // a path, as given

  testing_support::TempDir dir;
  // Node sockets come before pid sockets, each ordered by number: as text, node10 would precede
  // node2. Names that fit neither pattern are left out.
  for (const char* name : {"pid900.sock", "node10.sock", "node2.sock", "pid31.sock", "notes.txt"}) {
    dir.Write(name, "");
  }
  std::vector<std::string> expected = {dir.At("node2.sock"), dir.At("node10.sock"),
                                       dir.At("pid31.sock"), dir.At("pid900.sock")};
  EXPECT_EQ(ListSockets(dir.path()), expected);
}

TEST(AttachRunDirTest, WhereTheRunDirectoryIs) {
  // GANVIX_RUN_DIR has to be out of the way first, because it wins over the other two variables,
  // as the last check shows.
  testing_support::ScopedEnv runDir("GANVIX_RUN_DIR", nullptr);
  {
    testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(RunDirectoryPath(), "/run/user/7/ganvix");
  }
  testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  testing_support::ScopedEnv tmp("TMPDIR", "/var/tmp");
  // The user id in the name keeps users who share one temporary directory apart.
  EXPECT_EQ(RunDirectoryPath(), "/var/tmp/ganvix-" + std::to_string(geteuid()));
  testing_support::ScopedEnv configured("GANVIX_RUN_DIR", "/srv/bbs/run");
  EXPECT_EQ(RunDirectoryPath(), "/srv/bbs/run");
}

}  // namespace
}  // namespace attach

/*
 * Builds user records as raw byte strings. The fixed-size builders first make a string of the
 * whole record length, then overwrite fields at fixed offsets through Put, PutShortString and
 * PutUint32, which replace bytes without moving those behind them. The user.tab builder fills a
 * list of fields instead and lets SynchronetTabLine join them. Nothing goes to disk here: the
 * caller writes the returned bytes.
 */
#include "support/board_records.h"

#include <algorithm>
#include <cstdio>

namespace testing_support {
namespace {

// At most length bytes of value at offset (no terminator added).
void Put(std::string& record, std::size_t offset, const std::string& value, std::size_t length) {
  // Replaces just as many bytes as it writes, so later offsets hold. A short value leaves the
  // record's fill behind it: "Bob" in a 25-byte field is followed by 22 fill bytes.
  std::string cut = value.substr(0, length);
  record.replace(offset, cut.size(), cut);
}

// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
void PutUint32(std::string& record, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    record[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// A Pascal String[length] at offset: a length byte, the characters, and
// stale bytes after them.
void PutShortString(std::string& record, std::size_t offset, const std::string& value,
                    std::size_t length) {
  std::string cut = value.substr(0, length);
  record[offset] = static_cast<char>(cut.size());
  // The whole field is made stale before the text covers its start: "Bob" in a String[5] gives 3,
  // B, o, b, n, n. A reader that ignores the length byte shows the n's. The field takes length + 1
  // bytes.
  for (std::size_t i = 0; i < length; ++i) record[offset + 1 + i] = 'n';
  record.replace(offset + 1, cut.size(), cut);
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

}  // namespace

std::string SynchronetTabLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += fields[i];
  }
  // Pads a short line but also cuts a long one, so the result is 1000 bytes with its LF whatever
  // the fields hold.
  line.resize(999, '\t');
  return line + '\n';
}

std::string SynchronetTabUser(int number, const std::string& alias, const std::string& location,
                              std::uint32_t misc, const std::string& lastOn,
                              const std::string& secret) {
  // Fields not set below stay empty but still get their TAB, which keeps the later field numbers
  // right.
  std::vector<std::string> fields(68);
  fields[0] = std::to_string(number);
  fields[1] = alias;
  fields[2] = "Real " + alias;
  fields[3] = alias.substr(0, 8);
  fields[4] = secret + "-note";
  fields[5] = secret + "-ip";
  fields[6] = secret + "-host";
  fields[7] = secret + "-netmail";
  fields[8] = secret + "-address";
  fields[9] = location;
  // A secret of at most eight characters survives these cuts whole, so a test can search for it in
  // full.
  fields[10] = secret.substr(0, 10);
  fields[11] = secret.substr(0, 12);
  fields[12] = secret.substr(0, 8);
  fields[13] = "M";
  fields[14] = secret + "-comment";
  fields[16] = Hex(misc);
  fields[30] = lastOn;
  fields[31] = "20270102T035523Z";
  fields[32] = "1";
  fields[47] = secret;
  fields[49] = "50";
  return SynchronetTabLine(fields);
}

std::string SynchronetDatUser(const std::string& alias, const std::string& location,
                              std::uint32_t misc, std::uint32_t lastOn, const std::string& secret) {
  std::string record(834, '\x03');
  Put(record, 0, alias, 25);
  Put(record, 25, "Real " + alias, 25);
  Put(record, 90, secret + "-host", 30);
  Put(record, 122, secret + "-comment", 60);
  Put(record, 184, secret + "-netmail", 60);
  Put(record, 246, secret + "-address", 30);
  Put(record, 276, location, 30);
  Put(record, 306, secret, 10);
  Put(record, 318, secret, 8);
  Put(record, 326, secret, 12);
  Put(record, 338, secret, 8);
  // Stored as hexadecimal text, not as binary: 255 becomes "ff" followed by six ETX bytes.
  Put(record, 354, Hex(lastOn), 8);
  Put(record, 538, Hex(misc), 8);
  Put(record, 610, secret, 40);
  Put(record, 687, secret + "-ip", 45);
  // These two bytes lie between the host name, which ends at 119, and the comment, which starts at
  // 122.
  record[120] = '\r';
  record[121] = '\n';
  return record;
}

std::string WwivUser(const std::string& name, const std::string& city, const std::string& state,
                     std::uint8_t inact, std::uint32_t daten, const std::string& secret) {
  std::string record(1024, '\0');
  // A name under 31 characters is ended by the zero fill; a longer one runs up to the next field.
  Put(record, 0, name, 31);
  Put(record, 31, "Real " + name, 20);
  Put(record, 59, secret, 12);
  Put(record, 72, secret, 12);
  Put(record, 85, secret + "-street", 30);
  Put(record, 116, city, 31);
  Put(record, 147, state, 3);
  Put(record, 154, secret, 10);
  Put(record, 165, secret, 8);
  Put(record, 192, secret + "-note", 60);
  Put(record, 497, secret + "-email", 64);
  record[576] = static_cast<char>(inact);
  record[630] = 4;
  record[631] = 1;
  record[632] = 90;
  PutUint32(record, 796, daten);
  Put(record, 908, secret, 16);
  return record;
}

std::string MysticUser(const std::string& handle, const std::string& city, std::uint32_t flags,
                       std::uint32_t lastOn, const std::string& secret) {
  std::string record(1536, '\0');
  PutUint32(record, 4, flags);
  PutShortString(record, 8, handle, 30);
  PutShortString(record, 39, "Real " + handle, 30);
  PutShortString(record, 70, secret, 15);
  PutShortString(record, 86, secret + "-address", 30);
  PutShortString(record, 117, city, 25);
  PutShortString(record, 143, secret, 9);
  PutShortString(record, 153, secret, 15);
  PutShortString(record, 169, secret, 15);
  PutShortString(record, 190, secret + "-email", 60);
  PutShortString(record, 972, secret + "-ip", 20);
  PutShortString(record, 993, secret + "-host", 50);
  PutUint32(record, 1048, lastOn);
  return record;
}

std::uint32_t DosPacked(int year, int month, int day, int hour, int minute) {
  // Seconds are left at zero in the low five bits. 2024-03-15 10:30 gives 0x586F in the upper half
  // and 0x53C0 in the lower. Nothing is range-checked: the year must be 1980 to 2107, and a month
  // above 15 would spill into the year's bits.
  return static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(month) << 21 |
         static_cast<std::uint32_t>(day) << 16 | static_cast<std::uint32_t>(hour) << 11 |
         static_cast<std::uint32_t>(minute) << 5;
}

}  // namespace testing_support

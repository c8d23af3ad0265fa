// Records of the Synchronet, WWIV and Mystic user files, written the way the
// boards write them, for tests that need a small board of their own. Every
// field the door must never show (password, phone, birth date, addresses,
// e-mail, IP address, host name, comments) is filled from secret, so a test
// can look for its bytes in whatever the door wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A user.tab line: field k is fields[k]; TAB-padded to 999 bytes, then LF.
std::string SynchronetTabLine(const std::vector<std::string>& fields);
// A whole user.tab line for user number; lastOn as the board writes it
// ("YYYYMMDDThhmmssZ", or "" for never).
std::string SynchronetTabUser(int number, const std::string& alias, const std::string& location,
                              std::uint32_t misc, const std::string& lastOn,
                              const std::string& secret);
// A user.dat record (834 bytes, ETX padding); lastOn in Unix seconds.
std::string SynchronetDatUser(const std::string& alias, const std::string& location,
                              std::uint32_t misc, std::uint32_t lastOn, const std::string& secret);
// A user.lst record (1024 bytes; the file starts with an all-zero record 0).
std::string WwivUser(const std::string& name, const std::string& city, const std::string& state,
                     std::uint8_t inact, std::uint32_t daten, const std::string& secret);
// A users.dat record (1536 bytes); stale bytes fill every string past its
// length. lastOn is DOS packed.
std::string MysticUser(const std::string& handle, const std::string& city, std::uint32_t flags,
                       std::uint32_t lastOn, const std::string& secret);
// A DOS packed local date and time.
std::uint32_t DosPacked(int year, int month, int day, int hour, int minute);

}  // namespace testing_support

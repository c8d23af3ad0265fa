// What the Synchronet, WWIV and Mystic user bases share: a board's user file
// of fixed-size records that the board keeps writing while the door reads it,
// and the user a record comes to once its fields are taken. A record parser
// takes from the record's bytes only the fields a row shows and the flags that
// say whether the board's own list lists the user, each at its fixed place;
// nothing else of the record (the password, the phone number, the addresses)
// is ever copied. The reader owns the file's path, the record read last and
// the user it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "text/text.h"
#include "userfile/record_blocks.h"
#include "userfile/user_base.h"

namespace userfile {

// The fields of a record a row may show.
enum class BoardField { kName, kCity, kState, kLastCall };

// How a board's record is read: whether the board's own list lists the user,
// and each field, taken only when it is asked for (a search looks at one
// field of most users).
struct BoardRecordParser {
  bool (*listed)(std::string_view record);
  text::Text (*field)(std::string_view record, BoardField which);
};

// One user as a row shows it.
struct BoardUser {
  text::Text name;
  text::Text city;
  text::Text state;
  text::Text lastCall;  // "MM/DD/YY HH:MM" in local time; empty for never
  bool listed = false;  // the board's own list lists this user
};

// Every field of the record at once.
BoardUser ParseBoardUser(const BoardRecordParser& parser, std::string_view record);

// The bytes as a row may show them: code page 437 as stored, except the
// control bytes (below blank, and DEL), which become "?" so that no field can
// carry an escape sequence to the caller's terminal. At most 255 bytes.
text::Text ShownText(std::string_view bytes);

// Of a Unix time (seconds since 1970 UTC) in local time; empty for 0.
text::Text LastCallOfUnixTime(std::int64_t seconds);

// The value of the hexadecimal digits at the start of bytes (after blanks), as
// the C library's strtoul reads them: the first other byte ends them, and a
// value too large for 64 bits is all ones.
std::uint64_t LeadingHex(std::string_view bytes);

// Little-endian integers at offset of a record; 0 past its end.
std::uint32_t RecordUint32(std::string_view record, std::size_t offset);

struct BoardFileLayout {
  const char* what;  // "Synchronet user file", for the sysop's diagnostics
  std::uint32_t recordSize;
  std::uint32_t firstRecordOffset;  // where user 1 starts
  RecordLocking locking;            // how the board guards the records it rewrites
  BoardRecordParser parser;
  bool hasStates;
};

// Where a board's user file is: its DOS path and layout, or an empty path
// with what was looked for (and the layout it would have).
struct BoardFile {
  std::string dosPath;
  const BoardFileLayout* layout = nullptr;
  std::string looked;  // the places tried, for the diagnostic when none is there
};
using BoardFileFinder = BoardFile (*)(const text::Text& configured);

// Whether the DOS path names a directory, or a regular file, of the host.
bool IsDosDirectory(std::string_view dosPath);
bool IsDosFile(std::string_view dosPath);
// dir joined with the relative DOS path name: "/" between them when dir is a
// host path written with "/" only, else "\".
std::string DosJoin(std::string_view dir, std::string_view name);
// The board's user file of the given layout at the configured DOS path: the
// file fileName in it when it names a directory, else the path itself.
BoardFile BoardFileAt(const BoardFileLayout& layout, const text::Text& configured,
                      std::string_view fileName);

// The user base on the file find finds, looked for afresh at start-up and at
// the start of every list (the board may have replaced it). A list reads the
// file's records through RecordBlocks (record_blocks.h), under the board's
// own shared lock taken without waiting: up to kBlockRecords records with
// one open and one positioned read, kept while the file's identity is
// unchanged and checked once the door has waited, so no file is open and no
// lock held while the door waits, and what the board rewrote shows from the
// next page on. A record the board holds locked for writing is read again
// once, then taken as it stands. Records past the end of the file as it is
// now are never read: the list passes over them.
std::unique_ptr<UserBase> MakeBoardUserBase(BoardFileFinder find, const text::Text& configured);

}  // namespace userfile

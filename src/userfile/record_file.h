// A DOS file of fixed-size records, held open only while it is read: open,
// count, read record n, close. The caller owns each RecordFile. A failed open is
// quiet (isOpen stays 0); an error on a file that is open ends the program
// through console::RunError with the DOS error number.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace userfile {

// DOS file names are at most 79 characters; the handle keeps up to 80.
constexpr std::size_t kDosNameLength = 79;
constexpr std::size_t kRecordPathLength = 80;

struct RecordFile {
  std::uint8_t isOpen = 0;
  int file = -1;  // the DOS handle while isOpen is 1
  text::Text path;
};

// Opens path read-only with sharing deny-none: the board may be writing it.
void RecordFileOpen(RecordFile& handle, const text::Text& path);
void RecordFileClose(RecordFile& handle);
// Reads record n (counted from 1) into buffer; does nothing when n < 1 or the
// file is not open, so the buffer keeps what it held. Fewer bytes than size is
// fatal (error 100).
void RecordFileRead(RecordFile& handle, void* buffer, std::uint32_t size, std::int32_t n);
// Whole records of size bytes in the file now; -1 when it is not open.
std::int32_t RecordFileCount(RecordFile& handle, std::uint32_t size);

}  // namespace userfile

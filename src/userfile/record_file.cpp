#include "userfile/record_file.h"

#include "console/console.h"
#include "host/dos_file.h"
#include "host/halt.h"

namespace userfile {
namespace {

void Check(int dosError) {
  if (dosError != host::kDosOk) console::RunError(dosError);
}

}  // namespace

void RecordFileOpen(RecordFile& handle, const text::Text& path) {
  // A handle opened twice would lose its first descriptor.
  if (handle.isOpen == 1) RecordFileClose(handle);
  handle.path = path.substr(0, kRecordPathLength);
  int file = -1;
  if (host::DosOpen(path.view().substr(0, kDosNameLength), host::DosOpenMode::kReadOnlyDenyNone,
                    &file) == host::kDosOk) {
    handle.file = file;
    handle.isOpen = 1;
  }
}

void RecordFileClose(RecordFile& handle) {
  if (handle.isOpen == 1) {
    handle.isOpen = 0;
    int file = handle.file;
    handle.file = -1;
    Check(host::DosClose(file));
  }
  handle.isOpen = 0;
}

void RecordFileRead(RecordFile& handle, void* buffer, std::uint32_t size, std::int32_t n) {
  if (n < 1 || handle.isOpen != 1) return;
  std::uint64_t offset = static_cast<std::uint64_t>(n - 1) * size;
  // No DOS file reaches past 4 GB, so a read there could only come up short.
  if (offset > 0xFFFFFFFFu) console::RunError(host::kDosDiskReadError);
  // Seek and read as one positioned read: an error of either ends the program.
  Check(host::DosReadExactAt(handle.file, static_cast<std::uint32_t>(offset), buffer, size));
}

std::int32_t RecordFileCount(RecordFile& handle, std::uint32_t size) {
  if (handle.isOpen != 1) return -1;
  std::uint32_t bytes = 0;
  Check(host::DosFileSize(handle.file, &bytes));
  if (size == 0) return 0;
  std::uint32_t count = bytes / size;
  return count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(count);
}

}  // namespace userfile

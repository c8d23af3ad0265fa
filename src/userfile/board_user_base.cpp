#include "userfile/board_user_base.h"

#include <optional>
#include <string>

#include "host/diagnostics.h"
#include "host/dos_file.h"
#include "host/dos_path_note.h"
#include "host/local_time.h"
#include "text/text_utils.h"

namespace userfile {
namespace {

class BoardUserBase : public UserBase {
 public:
  BoardUserBase(BoardFileFinder find, const text::Text& configured)
      : find_(find),
        configured_(configured),
        file_(find(configured)),
        blocksLayout_(file_.layout),
        blocks_(file_.layout->recordSize, file_.layout->firstRecordOffset, file_.layout->locking) {}

  std::int32_t CountUsers() override {
    Find();
    if (file_.dosPath.empty()) {
      Say(file_.looked + ": none there (the user list stays empty)");
      return -1;
    }
    int handle = -1;
    int error = host::DosOpen(file_.dosPath, host::DosOpenMode::kReadOnlyDenyNone, &handle);
    if (error != host::kDosOk) {
      Say(file_.dosPath + ": " + host::DosErrorText(error) +
          " (the user list stays empty); host file tried: " + host::HostPathNote(file_.dosPath));
      return -1;
    }
    std::uint64_t size = 0;
    int err = host::GetFileSystem().Size(handle, &size);
    host::DosClose(handle);
    if (err != 0) return -1;
    return Count(size);
  }

  void StartList() override {
    Find();
    blocks_.DoorWaited();
  }

  bool FetchUser(std::int32_t n) override {
    taken_ = 0;
    if (n < 1 || file_.dosPath.empty()) return false;
    const std::uint32_t size = file_.layout->recordSize;
    current_.resize(size);
    RecordRead got = blocks_.Read(file_.dosPath, n, current_.data());
    // A file that does not open now, a read that fails and a record the file
    // no longer holds whole are passed over: the list goes on.
    if (!got.opened || got.dosError != host::kDosOk || got.bytes < size) return false;
    return file_.layout->parser.listed(current_);
  }

  // What was read before the wait is checked against the file before its
  // next use, so what the board wrote meanwhile shows from here on.
  void DoorWaited() override { blocks_.DoorWaited(); }

  text::Text Name() override { return Field(BoardField::kName); }
  text::Text City() override { return Field(BoardField::kCity); }
  text::Text State() override { return Field(BoardField::kState); }
  text::Text LastCall() override { return Field(BoardField::kLastCall); }
  void SetCity(const text::Text& city) override {
    fields_[static_cast<int>(BoardField::kCity)] = city;
    taken_ |= 1u << static_cast<int>(BoardField::kCity);
  }
  bool HasStates() const override { return file_.layout->hasStates; }

 private:
  void Find() {
    BoardFile found = find_(configured_);
    // A user file that is not there keeps the one found before, so a board
    // that replaces its file by a rename is followed, never lost.
    if (!found.dosPath.empty() || file_.dosPath.empty()) file_ = std::move(found);
    // An upgraded board (Synchronet's user.dat become user.tab) has records
    // of another size.
    if (file_.layout != blocksLayout_) {
      blocksLayout_ = file_.layout;
      blocks_ = RecordBlocks(blocksLayout_->recordSize, blocksLayout_->firstRecordOffset,
                             blocksLayout_->locking);
    }
  }

  std::int32_t Count(std::uint64_t size) const {
    const BoardFileLayout& layout = *file_.layout;
    if (size <= layout.firstRecordOffset) return 0;
    std::uint64_t records = (size - layout.firstRecordOffset) / layout.recordSize;
    return records > 0x7fffffff ? 0x7fffffff : static_cast<std::int32_t>(records);
  }

  // A field of the current record, taken from its bytes the first time.
  const text::Text& Field(BoardField which) {
    const int i = static_cast<int>(which);
    if (!(taken_ & 1u << i)) {
      fields_[i] = file_.layout->parser.field(current_, which);
      taken_ |= 1u << i;
    }
    return fields_[i];
  }

  // Says once per run why the list stays empty.
  void Say(const std::string& why) {
    if (said_) return;
    said_ = true;
    host::Diagnostic(std::string(file_.layout->what) + " " + why);
  }

  BoardFileFinder find_;
  text::Text configured_;
  BoardFile file_;
  const BoardFileLayout* blocksLayout_;  // the layout blocks_ reads
  RecordBlocks blocks_;                  // the file's records
  std::string current_;                  // the record fetched last
  text::Text fields_[4];                 // its fields taken so far, by BoardField
  unsigned taken_ = 0;                   // which of fields_ hold the current record's
  bool said_ = false;
};

}  // namespace

BoardUser ParseBoardUser(const BoardRecordParser& parser, std::string_view record) {
  BoardUser user;
  user.name = parser.field(record, BoardField::kName);
  user.city = parser.field(record, BoardField::kCity);
  user.state = parser.field(record, BoardField::kState);
  user.lastCall = parser.field(record, BoardField::kLastCall);
  user.listed = parser.listed(record);
  return user;
}

text::Text ShownText(std::string_view bytes) {
  text::Text shown;
  for (char c : bytes.substr(0, text::Text::kMaxLength)) {
    auto byte = static_cast<unsigned char>(c);
    shown.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  return shown;
}

text::Text LastCallOfUnixTime(std::int64_t seconds) {
  if (seconds == 0) return {};
  return LastCallText(host::LocalDateTimeAt(seconds));
}

std::uint64_t LeadingHex(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && (bytes[at] == ' ' || (bytes[at] >= '\t' && bytes[at] <= '\r'))) ++at;
  std::uint64_t value = 0;
  bool overflow = false;
  for (; at < bytes.size(); ++at) {
    char c = bytes[at];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    if (value >> 60 != 0) overflow = true;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return overflow ? ~std::uint64_t{0} : value;
}

std::uint32_t RecordUint32(std::string_view record, std::size_t offset) {
  if (offset + 4 > record.size()) return 0;
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(record[offset + static_cast<std::size_t>(i)]);
  return value;
}

bool IsDosDirectory(std::string_view dosPath) {
  std::optional<host::FileKind> kind = host::HostFileKind(host::ResolveDosPath(dosPath));
  return kind && *kind == host::FileKind::kDirectory;
}

bool IsDosFile(std::string_view dosPath) {
  std::optional<host::FileKind> kind = host::HostFileKind(host::ResolveDosPath(dosPath));
  return kind && *kind == host::FileKind::kRegular;
}

std::string DosJoin(std::string_view dir, std::string_view name) {
  // A host path ("/sbbs/data") goes on with "/", a DOS path with "\".
  const char separator =
      dir.find('/') != std::string_view::npos && dir.find('\\') == std::string_view::npos ? '/'
                                                                                          : '\\';
  std::string joined(dir);
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/' && joined.back() != ':')
    joined += separator;
  joined += name;
  return joined;
}

BoardFile BoardFileAt(const BoardFileLayout& layout, const text::Text& configured,
                      std::string_view fileName) {
  BoardFile file;
  file.layout = &layout;
  std::string path = configured.str();
  file.dosPath = IsDosDirectory(path) ? DosJoin(path, fileName) : path;
  if (file.dosPath.empty()) file.looked = "(no path given)";
  return file;
}

std::unique_ptr<UserBase> MakeBoardUserBase(BoardFileFinder find, const text::Text& configured) {
  return std::make_unique<BoardUserBase>(find, configured);
}

}  // namespace userfile

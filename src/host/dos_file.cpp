/*
 * Gives DOS-style file calls on top of POSIX: it finds the host file for a DOS path without regard
 * to case, opens it read only if it is a regular file, and reads, measures and identifies it.
 * Calls on a handle go through the FileSystem in force, whose methods return 0 or an errno value
 * that DosErrorFromErrno turns into a DOS number. DosOpen remembers where it found a path, and
 * DosPathIdentity answers from that memory alone, so a path must be opened first. The name lookups
 * (lstat, opendir) ask the host directly, whichever FileSystem is installed.
 */
#include "host/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "host/host_state.h"
#include "host/signals.h"

namespace host {
namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

// Each method returns 0 or the errno value and fills its outputs only on success. Calls that a
// signal may interrupt before anything is transferred are simply repeated.
class PosixFileSystem : public FileSystem {
 public:
  int Open(const std::string& hostPath, int flags, int* fd) override {
    int got;
    do {
      got = ::open(hostPath.c_str(), flags);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return errno;
    *fd = got;
    return 0;
  }
  int Kind(int fd, FileKind* kind) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    *kind = KindOfMode(st.st_mode);
    return 0;
  }
  int Seek(int fd, std::uint32_t offset) override {
    // Seeking past the end succeeds; it is the next read that gets 0 bytes.
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
  }
  int Read(int fd, void* buffer, std::size_t count, std::size_t* got) override {
    ssize_t n;
    do {
      n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    *got = static_cast<std::size_t>(n);
    return 0;
  }
  int ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t count,
             std::size_t* got) override {
    ssize_t n;
    do {
      // pread leaves the descriptor's position alone, so ReadAt can be mixed with Seek and Read.
      n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    *got = static_cast<std::size_t>(n);
    return 0;
  }
  int Size(int fd, std::uint64_t* size) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    *size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    return 0;
  }
  int Identity(int fd, FileIdentity* identity) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    IdentityOf(st, identity);
    return 0;
  }
  // One stat instead of the base class's open, query and close, so no descriptor is used. Links
  // are followed: the identity is that of the target.
  int PathIdentity(const std::string& hostPath, FileIdentity* identity, FileKind* kind) override {
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0) return errno;
    IdentityOf(st, identity);
    *kind = KindOfMode(st.st_mode);
    return 0;
  }
  int Close(int fd) override {
    // After EINTR the descriptor is gone on Linux: the close happened.
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
  }

 private:
  static void IdentityOf(const struct stat& st, FileIdentity* identity) {
    identity->device = static_cast<std::uint64_t>(st.st_dev);
    identity->inode = static_cast<std::uint64_t>(st.st_ino);
    identity->size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    identity->modifiedSeconds = st.st_mtim.tv_sec;
    identity->modifiedNanos = st.st_mtim.tv_nsec;
    // The change time moves even when a program sets the modification time back after rewriting
    // the file, so comparing both notices such a rewrite.
    identity->changedSeconds = st.st_ctim.tv_sec;
    identity->changedNanos = st.st_ctim.tv_nsec;
  }
};

// Read only; a FIFO or a device must not hold the open; a terminal device
// must never become the door's controlling terminal.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// DOS paths whose host file was found (and seen to be a regular file), newest
// last. It stays small: the door opens a handful of files.
constexpr std::size_t kRememberedLimit = 16;
DosFileState& D() { return Host().dosFiles; }

// The pointer leads into the remembered list and is good only until Remember, Forget or
// SetFileSystem changes it. Paths are compared exactly as written: A.DAT and a.dat are two
// entries.
const RememberedPath* FindRemembered(std::string_view dosPath) {
  for (const RememberedPath& r : D().remembered) {
    if (r.dosPath == dosPath) return &r;
  }
  return nullptr;
}

void Forget(std::string_view dosPath) {
  std::erase_if(D().remembered, [&](const RememberedPath& r) { return r.dosPath == dosPath; });
}

void Remember(std::string_view dosPath, const std::string& hostPath) {
  // Dropping the old entry first keeps one entry per path and makes it the newest. When 16 are
  // held, the front one, the oldest, goes. A successful reopen in DosOpen does not move its entry,
  // so age counts from the lookup, not from the last use.
  Forget(dosPath);
  if (D().remembered.size() >= kRememberedLimit) D().remembered.erase(D().remembered.begin());
  D().remembered.push_back({std::string(dosPath), hostPath});
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Folds ASCII letters only, whatever the locale; bytes from 0x80 up must match exactly.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// A DOS path taken apart: the host directory it starts from ("" for the
// current directory) and its components, empty ones dropped.
struct SplitPath {
  std::string base;
  // Views into the DOS path given to Split, whose text must outlive this object.
  std::vector<std::string_view> components;
};

// With GANVIX_DRIVE_C set to /srv/c, C:\GAMES\A.DAT gives base /srv/c and components GAMES and
// A.DAT. C:A.DAT starts from the same base, as no current directory is kept per drive. A leading
// separator without a drive gives base / and anything else an empty base. The components . and ..
// are passed on for the host to resolve.
SplitPath Split(std::string_view dosPath) {
  SplitPath split;
  std::string_view rest = dosPath;
  char first = rest.empty() ? '\0' : AsciiUpper(rest[0]);
  if (rest.size() >= 2 && first >= 'A' && first <= 'Z' && rest[1] == ':') {
    std::string name = "GANVIX_DRIVE_";
    name += first;
    const char* dir = std::getenv(name.c_str());
    split.base = dir != nullptr && *dir != '\0' ? dir : "/";
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    split.base = "/";
  }
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > 0) split.components.push_back(rest.substr(0, end));
    // Skips the separator too, except after the last component, where there is none to skip.
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  return split;
}

void Append(std::string& path, std::string_view component) {
  // Keeps base / from becoming // and an empty path from gaining a leading slash, which would turn
  // a relative path into an absolute one.
  if (!path.empty() && path.back() != '/') path += '/';
  path += component;
}

std::string Join(const SplitPath& split) {
  std::string path = split.base;
  for (std::string_view c : split.components) Append(path, c);
  return path;
}

bool EntryExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link whose target is missing still counts as an entry and
  // its exact name is taken.
  return ::lstat(path.c_str(), &st) == 0;
}

// The first entry of dir, in byte order, whose name equals component without
// regard to case.
std::optional<std::string> CaseInsensitiveMatch(const std::string& dir,
                                                std::string_view component) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    // readdir has no fixed order, so the smallest name is chosen to give the same answer each
    // time: of Data.dat and DATA.DAT the latter wins, A (0x41) being below a (0x61). The name is
    // copied because the next readdir may overwrite the entry.
    if (SameIgnoringCase(name, component) && (!best || name < *best)) best = std::string(name);
  }
  ::closedir(d);
  return best;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS tells a missing file (2) from a missing directory on the way (3).
int NotFoundError(const std::string& hostPath) {
  // The parent of /x/a.dat is /x, that of /a.dat is /, and a.dat leaves it empty, which
  // IsDirectory takes as the current directory.
  std::size_t slash = hostPath.find_last_of('/');
  std::string parent;
  if (slash == 0) {
    parent = "/";
  } else if (slash != std::string::npos) {
    parent = hostPath.substr(0, slash);
  }
  return IsDirectory(parent) ? kDosFileNotFound : kDosPathNotFound;
}

// Walks down one component at a time, preferring the exact name at each level. It never goes back:
// once a directory DATA matches exactly, a sibling data is not searched, even if only that one
// holds the file. A component without a match is appended as written, so the result is still a
// usable path for the error check or a message.
std::string Resolve(const SplitPath& split) {
  std::string path = split.base;
  for (std::string_view component : split.components) {
    std::string exact = path;
    Append(exact, component);
    if (EntryExists(exact)) {
      path = std::move(exact);
      continue;
    }
    std::optional<std::string> match = CaseInsensitiveMatch(path, component);
    Append(path, match ? std::string_view(*match) : component);
  }
  return path;
}

}  // namespace

FileSystem& HostFileSystem() {
  DosFileState& d = D();
  if (!d.hostFileSystem) d.hostFileSystem = std::make_unique<PosixFileSystem>();
  return *d.hostFileSystem;
}

FileSystem& GetFileSystem() { return D().installed != nullptr ? *D().installed : HostFileSystem(); }

// Remembered paths were found under the previous file system, so they are dropped. Only the
// pointer is stored: the object must live until another, or nullptr, is installed.
void SetFileSystem(FileSystem* fileSystem) {
  D().installed = fileSystem;
  D().remembered.clear();
}

std::optional<FileKind> HostFileKind(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.empty() ? "." : hostPath.c_str(), &st) != 0) return std::nullopt;
  return KindOfMode(st.st_mode);
}

const char* FileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular:
      return "a regular file";
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kCharacterDevice:
      return "a character device";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kOther:
      break;
  }
  return "not a file";
}

// Also returns a path when nothing exists there; the caller has to test it.
std::string ResolveDosPath(std::string_view dosPath) {
  SplitPath split = Split(dosPath);
  std::string exact = Join(split);
  if (EntryExists(exact)) return exact;
  return Resolve(split);
}

// Tries up to three places in turn: the remembered host path, the path exactly as spelled, then
// the path found without regard to case. Only a missing file or directory moves it from one to the
// next.
int DosOpen(std::string_view dosPath, DosOpenMode mode, int* handle) {
  (void)mode;  // Linux takes no sharing modes: every open shares as deny-none does
  // A long search opens a file for every record: signals act between them.
  ServicePendingSignalsIfAny();
  FileSystem& fs = GetFileSystem();
  if (const RememberedPath* r = FindRemembered(dosPath)) {
    int err = fs.Open(r->hostPath, kOpenFlags, handle);
    if (err == 0) return kDosOk;
    // Any failure drops the entry, so the next open of this path starts with a fresh lookup.
    Forget(dosPath);
    // Only a file gone from there is looked up afresh (the board may have
    // renamed it); any other failure is this open's answer.
    if (err != ENOENT && err != ENOTDIR) return DosErrorFromErrno(err);
  }
  SplitPath split = Split(dosPath);
  // Every component matching exactly is the common case: one open, no lookups.
  std::string path = Join(split);
  int fd = -1;
  int err = fs.Open(path, kOpenFlags, &fd);
  if (err == ENOENT || err == ENOTDIR) {
    std::string resolved = Resolve(split);
    // An unchanged path would only fail the same way again.
    if (resolved != path) {
      path = std::move(resolved);
      err = fs.Open(path, kOpenFlags, &fd);
    }
  }
  // Only ENOENT needs the look at the parent directory; ENOTDIR already maps to path not found.
  if (err == ENOENT) return NotFoundError(path);
  // A socket does not open at all.
  if (err == ENXIO) return kDosAccessDenied;
  if (err != 0) return DosErrorFromErrno(err);
  FileKind kind = FileKind::kOther;
  err = fs.Kind(fd, &kind);
  // Directories, and FIFOs thanks to O_NONBLOCK, do open, so the kind is asked of the descriptor
  // afterwards. It is closed before the error returns, leaving the caller nothing to close.
  if (err != 0 || kind != FileKind::kRegular) {
    fs.Close(fd);
    return err != 0 ? DosErrorFromErrno(err) : kDosAccessDenied;
  }
  Remember(dosPath, path);
  *handle = fd;
  return kDosOk;
}

int DosSeek(int handle, std::uint32_t offset) {
  int err = GetFileSystem().Seek(handle, offset);
  return err == 0 ? kDosOk : DosErrorFromErrno(err);
}

// One read may deliver less than asked, so it repeats until count bytes or the end of the file.
// Reaching the end is success with got below count; after an error got still tells how many bytes
// arrived.
int DosRead(int handle, void* buffer, std::uint32_t count, std::uint32_t* got) {
  FileSystem& fs = GetFileSystem();
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::uint32_t total = 0;
  *got = 0;
  while (total < count) {
    std::size_t n = 0;
    int err = fs.Read(handle, bytes + total, count - total, &n);
    if (err != 0) return DosErrorFromErrno(err);
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
    *got = total;
  }
  return kDosOk;
}

int DosReadExact(int handle, void* buffer, std::uint32_t count) {
  std::uint32_t got = 0;
  int err = DosRead(handle, buffer, count, &got);
  if (err != kDosOk) return err;
  // Here a file that ends early is an error, though the bytes that were read remain in the buffer.
  return got < count ? kDosDiskReadError : kDosOk;
}

int DosReadExactAt(int handle, std::uint32_t offset, void* buffer, std::uint32_t count) {
  FileSystem& fs = GetFileSystem();
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    std::size_t n = 0;
    // The offset is widened before adding: in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and
    // read near the start of the file.
    int err = fs.ReadAt(handle, std::uint64_t{offset} + total, bytes + total, count - total, &n);
    if (err != 0) return DosErrorFromErrno(err);
    if (n == 0) return kDosDiskReadError;
    total += static_cast<std::uint32_t>(n);
  }
  return kDosOk;
}

int DosFileSize(int handle, std::uint32_t* size) {
  std::uint64_t bytes = 0;
  int err = GetFileSystem().Size(handle, &bytes);
  if (err != 0) return DosErrorFromErrno(err);
  // DOS sizes are 32-bit: a larger file shows its first 4 GB.
  *size = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
  return kDosOk;
}

int DosClose(int handle) {
  int err = GetFileSystem().Close(handle);
  return err == 0 ? kDosOk : DosErrorFromErrno(err);
}

int DosFileIdentity(int handle, FileIdentity* identity) {
  int err = GetFileSystem().Identity(handle, identity);
  return err == 0 ? kDosOk : DosErrorFromErrno(err);
}

// The fallback for file systems without a cheaper way. The descriptor is closed on every path once
// opened, and an error from the queries takes precedence over one from closing.
int FileSystem::PathIdentity(const std::string& hostPath, FileIdentity* identity, FileKind* kind) {
  int fd = -1;
  int err = Open(hostPath, kOpenFlags, &fd);
  if (err != 0) return err;
  err = Kind(fd, kind);
  if (err == 0) err = Identity(fd, identity);
  int closeErr = Close(fd);
  return err != 0 ? err : closeErr;
}

int DosPathIdentity(std::string_view dosPath, FileIdentity* identity) {
  // A long search checks its file at every step: signals act between them.
  ServicePendingSignalsIfAny();
  const RememberedPath* r = FindRemembered(dosPath);
  // No lookup happens here: a path never opened, or pushed out by 16 newer ones, reports file not
  // found even if the file exists.
  if (r == nullptr) return kDosFileNotFound;
  FileKind kind = FileKind::kOther;
  int err = GetFileSystem().PathIdentity(r->hostPath, identity, &kind);
  if (err != 0) return DosErrorFromErrno(err);
  // identity is already filled in when the kind is refused, so callers must go by the return
  // value.
  return kind == FileKind::kRegular ? kDosOk : kDosAccessDenied;
}

// Like DosRead, the end of the file is success with a smaller got, but the descriptor's position
// stays put and the 64-bit offset reaches beyond 4 GB.
int DosReadAt(int handle, std::uint64_t offset, void* buffer, std::uint32_t count,
              std::uint32_t* got) {
  FileSystem& fs = GetFileSystem();
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::uint32_t total = 0;
  *got = 0;
  while (total < count) {
    std::size_t n = 0;
    int err = fs.ReadAt(handle, offset + total, bytes + total, count - total, &n);
    if (err != 0) return DosErrorFromErrno(err);
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
    *got = total;
  }
  return kDosOk;
}

// Asks the system clock directly, so an installed TestClock has no effect here. The coarse clock
// is cheap to read and exact enough for whole seconds; it can jump when the system time is set, so
// it does not suit measuring waits.
std::int64_t WallClockSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now.tv_sec;
}

// ENOENT becomes file not found here even when a directory on the way is missing; DosOpen makes
// that distinction itself through NotFoundError before it gets here. Values not listed become a
// general failure.
int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosInsufficientMemory;
    case EINVAL:
      return kDosInvalidFunction;
    case ESPIPE:
    case EOVERFLOW:
      return kDosSeekError;
    case EIO:
      return kDosReadFault;
    case ETXTBSY:
    case EBUSY:
      return kDosSharingViolation;
    default:
      return kDosGeneralFailure;
  }
}

}  // namespace host

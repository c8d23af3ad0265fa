#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "host/host_line.h"
#include "host/host_state.h"
#include "text/control_bytes.h"

namespace host {
namespace {

LineState& L() { return Host().lines; }

InheritedKind KindOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return InheritedKind::kNotOpen;
  return LineKindOf(st, isatty(fd) != 0);
}

// What a file that cannot be a line is, for the reason given.
std::string NotALineText(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISCHR(st.st_mode)) return "a device that is no terminal";
  return "not a line";
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool ParseDescriptor(std::string_view text, int& fd) {
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  fd = value;
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the line a text names is the door's own standard input or output:
// "stdio", or a descriptor or device path that is the same terminal, pipe or
// socket (a board naming its own pty for the door), so that caller never
// becomes the sysop's screen and keyboard.
bool IsStdioAddress(std::string_view lineText) {
  LineAddress parsed = ParseLineAddress(lineText);
  struct stat line {};
  bool found = false;
  switch (parsed.kind) {
    case LineAddress::Kind::kStdio:
      return true;
    case LineAddress::Kind::kDescriptor:
      if (parsed.fd <= STDERR_FILENO) return true;
      found = fstat(parsed.fd, &line) == 0;
      break;
    case LineAddress::Kind::kPath:
      found = stat(parsed.target.c_str(), &line) == 0;
      break;
    case LineAddress::Kind::kNone:
    case LineAddress::Kind::kBadDescriptor:
    case LineAddress::Kind::kTcp:
      return false;
  }
  if (!found) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat standard {};
    if (fstat(fd, &standard) == 0 && SameFile(line, standard)) return true;
  }
  return false;
}

// The standard speed nearest to 115200 / divisor.
speed_t SpeedForDivisor(std::uint16_t divisor) {
  struct Entry {
    long rate;
    speed_t speed;
  };
  static constexpr Entry kSpeeds[] = {
      {50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
      {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
      {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200}};
  long rate = 115200L / divisor;
  speed_t best = B9600;
  long bestDistance = -1;
  for (const Entry& e : kSpeeds) {
    long distance = e.rate > rate ? e.rate - rate : rate - e.rate;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = e.speed;
    }
  }
  return best;
}

// A board that listens for its door answers at once; one that does not is
// given up after this long rather than the kernel's minutes of retries.
constexpr int kTcpConnectMillis = 5000;

// Connects a socket without blocking for longer than timeoutMillis; errno
// tells why when it fails.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMillis) {
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return false;
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMillis);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    errno = ETIMEDOUT;
    return false;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

std::int64_t MonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

InheritedKind LineKindOf(const struct stat& st, bool terminal) {
  if (S_ISSOCK(st.st_mode)) return InheritedKind::kSocket;
  if (S_ISFIFO(st.st_mode)) return InheritedKind::kPipe;
  if (S_ISCHR(st.st_mode) && terminal) return InheritedKind::kTerminal;
  return InheritedKind::kOther;
}

std::string NotALineReason(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (LineKindOf(st, isatty(fd) != 0) != InheritedKind::kOther) return "";
  return NotALineText(st);
}

LineAddress ParseLineAddress(std::string_view lineText) {
  constexpr std::string_view kTelnet = "telnet:";
  constexpr std::string_view kDescriptor = "fd:";
  constexpr std::string_view kTcp = "tcp:";
  LineAddress line;
  if (lineText.substr(0, kTelnet.size()) == kTelnet) {
    line.telnet = true;
    lineText.remove_prefix(kTelnet.size());
  }
  if (lineText.empty()) {
    line.kind = LineAddress::Kind::kNone;
  } else if (lineText == "stdio") {
    line.kind = LineAddress::Kind::kStdio;
  } else if (lineText.substr(0, kDescriptor.size()) == kDescriptor) {
    bool number = ParseDescriptor(lineText.substr(kDescriptor.size()), line.fd);
    line.kind = number ? LineAddress::Kind::kDescriptor : LineAddress::Kind::kBadDescriptor;
    if (!number) line.target = std::string(lineText);
  } else if (lineText.substr(0, kTcp.size()) == kTcp) {
    line.kind = LineAddress::Kind::kTcp;
    line.target = std::string(lineText.substr(kTcp.size()));
  } else {
    line.kind = LineAddress::Kind::kPath;
    line.target = std::string(lineText);
  }
  return line;
}

std::string LineAddressText(const LineAddress& line) {
  std::string text = line.telnet ? "telnet:" : "";
  switch (line.kind) {
    case LineAddress::Kind::kNone:
      break;
    case LineAddress::Kind::kStdio:
      text += "stdio";
      break;
    case LineAddress::Kind::kDescriptor:
      text += "fd:" + std::to_string(line.fd);
      break;
    case LineAddress::Kind::kTcp:
      text += "tcp:" + line.target;
      break;
    case LineAddress::Kind::kBadDescriptor:
    case LineAddress::Kind::kPath:
      text += line.target;
      break;
  }
  return text;
}

std::unique_ptr<HostLine> HostLine::Open(std::string_view lineText) {
  std::unique_ptr<HostLine> line(new HostLine());
  line->out_.reserve(kLineOutputCapacity);
  LineAddress parsed = ParseLineAddress(lineText);
  bool openedByDoor = parsed.kind == LineAddress::Kind::kTcp;
  if (parsed.telnet) {
    line->telnet_ = std::make_unique<TelnetCodec>(openedByDoor ? TelnetCodec::Start::kOpenedByDoor
                                                               : TelnetCodec::Start::kHandedOver);
  }
  switch (parsed.kind) {
    case LineAddress::Kind::kStdio:
      line->OpenStdio();
      break;
    case LineAddress::Kind::kDescriptor:
      line->OpenDescriptor(parsed.fd);
      break;
    case LineAddress::Kind::kBadDescriptor:
      line->error_ = parsed.target + ": not a descriptor number";
      break;
    case LineAddress::Kind::kTcp:
      line->OpenTcp(parsed.target);
      break;
    case LineAddress::Kind::kNone:
      line->error_ = "no line named";
      break;
    case LineAddress::Kind::kPath:
      line->OpenPath(parsed.target);
      break;
  }
  // A connection the door made itself has had no negotiation: the door asks
  // for what it needs before anything else goes out.
  if (line->telnet_ && openedByDoor && line->kind_ != HostLineKind::kNone) {
    line->telnet_->Offer(line->out_);
    line->WriteOut();
  }
  line->KeepPins();
  // A raw line's Transmit below its flush size only appends the byte: the
  // UART may do that itself until a hang-up discards the output.
  if (!line->telnet_ && line->kind_ != HostLineKind::kNone) {
    line->OpenDirectOutput(&line->out_, std::min(kLineFlushBytes, kLineOutputCapacity));
  }
  return line;
}

void HostLine::OpenStdio() {
  kind_ = HostLineKind::kStdio;
  inFd_ = STDIN_FILENO;
  outFd_ = STDOUT_FILENO;
  if (isatty(inFd_)) MakeRaw(inFd_, true);
  if (isatty(outFd_)) TurnOffOutputProcessing(outFd_);
  MakeNonBlocking(inFd_);
  if (L().stdioHangUpNoted) NoteHangUp();
}

TelnetWindowSize HostLine::terminalSize() const {
  TelnetWindowSize size;
  if (kind_ != HostLineKind::kStdio) return size;
  // The output is what the caller looks at; an input alone that is a
  // terminal (output to a pipe) is the caller's terminal all the same.
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) != 0 && ioctl(inFd_, TIOCGWINSZ, &ws) != 0) return size;
  if (ws.ws_row == 0 && ws.ws_col == 0) return size;
  size.known = true;
  size.rows = ws.ws_row;
  size.columns = ws.ws_col;
  return size;
}

void HostLine::OpenDescriptor(int fd) {
  if (fcntl(fd, F_GETFD) < 0) {
    error_ = ErrnoText("fd:" + std::to_string(fd));
    return;
  }
  // Not even its flags change when it is no line: it may be a file someone
  // else writes.
  if (std::string reason = NotALineReason(fd); !reason.empty()) {
    error_ = "fd:" + std::to_string(fd) + " is " + reason + ", not a line";
    return;
  }
  // The descriptor stays with the door; a shell the sysop starts must not get
  // it. The standard three stay inheritable: the shell needs them.
  if (fd > STDERR_FILENO) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  inFd_ = outFd_ = fd;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
    kind_ = HostLineKind::kSocket;
    return;
  }
  kind_ = HostLineKind::kStream;
  if (isatty(fd)) {
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) == 0) kind_ = HostLineKind::kSerial;
    MakeRaw(fd, true);
  }
  MakeNonBlocking(fd);
}

void HostLine::OpenPath(const std::string& path) {
  // Looked at before the open, so a file is never opened as a line; and the
  // open never creates or truncates anything.
  struct stat before {};
  if (stat(path.c_str(), &before) == 0 &&
      LineKindOf(before, S_ISCHR(before.st_mode)) == InheritedKind::kOther) {
    error_ = path + " is " + NotALineText(before) + ", not a line";
    return;
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = ErrnoText("cannot open " + path);
    return;
  }
  if (std::string reason = NotALineReason(fd); !reason.empty()) {
    close(fd);
    error_ = path + " is " + reason + ", not a line";
    return;
  }
  ownsFd_ = true;
  inFd_ = outFd_ = fd;
  kind_ = HostLineKind::kStream;
  if (isatty(fd)) {
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) == 0) kind_ = HostLineKind::kSerial;
    MakeRaw(fd, false);
  }
  Service();
}

// HOST:PORT, HOST a name or an address ([...] around an IPv6 one). The
// connection is made before the door goes on; its end is the carrier's.
void HostLine::OpenTcp(std::string_view hostPort) {
  std::string shown = "tcp:" + std::string(hostPort);
  std::size_t colon = hostPort.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == hostPort.size()) {
    error_ = shown + ": not HOST:PORT";
    return;
  }
  std::string host(hostPort.substr(0, colon));
  std::string port(hostPort.substr(colon + 1));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int gai = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (gai != 0) {
    error_ = shown + ": " + gai_strerror(gai);
    return;
  }
  int fd = -1;
  int lastErrno = 0;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastErrno = errno;
      continue;
    }
    if (!ConnectWithin(fd, a->ai_addr, a->ai_addrlen, kTcpConnectMillis)) {
      lastErrno = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    errno = lastErrno;
    error_ = ErrnoText(shown);
    return;
  }
  ownsFd_ = true;
  inFd_ = outFd_ = fd;
  kind_ = HostLineKind::kSocket;
}

void HostLine::MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  if (fd == inFd_) savedInFlags_ = flags;
  if (fd == outFd_ && outFd_ != inFd_) savedOutFlags_ = flags;
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (outFd_ != inFd_ && fd == inFd_) {
    int outFlags = fcntl(outFd_, F_GETFL);
    if (outFlags >= 0) {
      savedOutFlags_ = outFlags;
      fcntl(outFd_, F_SETFL, outFlags | O_NONBLOCK);
    }
  }
}

// Raw bytes both ways; no signals from the keyboard of a stdio terminal; no
// hang-up on close (DTR stays on at exit) and no kernel flow control, since
// the driver reads CTS itself.
void HostLine::MakeRaw(int fd, bool saveForRestore) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  if (saveForRestore) {
    savedTermios_ = t;
    restoreTermios_ = true;
  }
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(HUPCL | CRTSCTS);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

// The door's bytes leave as they are (no CR added before an LF): for a
// standard output that is the same terminal as standard input MakeRaw has
// done it; one of its own is changed here alone and put back at the end.
void HostLine::TurnOffOutputProcessing(int fd) {
  struct stat out {};
  struct stat in {};
  if (restoreTermios_ && fstat(fd, &out) == 0 && fstat(inFd_, &in) == 0 && SameFile(out, in))
    return;
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  savedOutTermios_ = t;
  restoreOutTermios_ = true;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(fd, TCSANOW, &t);
}

HostLine::~HostLine() {
  if (kind_ != HostLineKind::kNone) Flush();
  RestoreTerminal();
  if (ownsFd_ && inFd_ >= 0) close(inFd_);
}

void HostLine::RestoreTerminal() {
  if (restoreTermios_) tcsetattr(inFd_, TCSANOW, &savedTermios_);
  if (restoreOutTermios_) tcsetattr(outFd_, TCSANOW, &savedOutTermios_);
  // Output first: when both descriptors share one open file, the output's
  // saved flags already carry our O_NONBLOCK and the input's are the original.
  if (savedOutFlags_ >= 0) fcntl(outFd_, F_SETFL, savedOutFlags_);
  if (savedInFlags_ >= 0) fcntl(inFd_, F_SETFL, savedInFlags_);
}

bool HostLine::ReceiveByte(std::uint8_t& byte) {
  if (inCount_ == 0) return false;
  byte = in_[inHead_];
  inHead_ = (inHead_ + 1) % kLineInputCapacity;
  --inCount_;
  return true;
}

bool HostLine::CanTransmit() {
  if (kind_ == HostLineKind::kNone || hungUp_) return true;
  return out_.size() < kLineOutputCapacity;
}

void HostLine::Transmit(std::uint8_t byte) {
  if (kind_ == HostLineKind::kNone || hungUp_) return;
  if (out_.size() >= kLineOutputCapacity) return;
  if (telnet_) {
    telnet_->Send(byte, out_);
  } else {
    out_.push_back(byte);
  }
  if (out_.size() >= kLineFlushBytes && writable_) WriteOut();
  // KeepPins' answer (a stdio line keeps nothing, and this is not read).
  KeepCanTransmit(out_.size() < kLineOutputCapacity);
}

bool HostLine::Dcd() const {
  switch (kind_) {
    case HostLineKind::kNone:
      return false;
    case HostLineKind::kSerial:
      return (modemInputs_ & kMsrDcd) != 0;
    default:
      // The carrier goes with the hang-up: what the caller sent before can
      // still be read, but does not keep the door waiting on a line nobody is on.
      // A stdio line hangs up with SIGHUP as soon as it is noted, before the
      // next look at the host.
      return !hungUp_ && !(kind_ == HostLineKind::kStdio && L().stdioHangUpNoted);
  }
}

std::uint8_t HostLine::ModemInputs() {
  if (kind_ == HostLineKind::kSerial) return modemInputs_;
  // A SIGHUP noted since the last look at the host drops the carrier at the
  // next status read, not only at the next Service.
  if (kind_ == HostLineKind::kStdio && L().stdioHangUpNoted && !hungUp_) NoteHangUp();
  std::uint8_t inputs = kMsrCts;
  if (kind_ != HostLineKind::kNone) inputs |= kMsrDsr;
  if (Dcd()) inputs |= kMsrDcd;
  return inputs;
}

void HostLine::ModemControlChanged(std::uint8_t mcr) {
  if (kind_ != HostLineKind::kSerial) return;
  int want = ((mcr & kMcrDtr) ? TIOCM_DTR : 0) | ((mcr & kMcrRts) ? TIOCM_RTS : 0);
  if (want == appliedModem_) return;
  int bits = 0;
  if (ioctl(inFd_, TIOCMGET, &bits) != 0) return;
  bits = (bits & ~(TIOCM_DTR | TIOCM_RTS)) | want;
  if (ioctl(inFd_, TIOCMSET, &bits) == 0) appliedModem_ = want;
}

void HostLine::LineSettingsChanged(std::uint16_t divisor, std::uint8_t lcr) {
  if (kind_ != HostLineKind::kSerial) return;
  // The driver sets the divisor between two line-control writes; the line
  // takes the settings once the latch is closed again.
  if (lcr & kLcrDlab) return;
  if (divisor == appliedDivisor_ && lcr == appliedLcr_) return;
  termios t{};
  if (tcgetattr(inFd_, &t) != 0) return;
  if (divisor != 0) {
    speed_t speed = SpeedForDivisor(divisor);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= kSizes[lcr & 0x03];
  if (lcr & 0x04) t.c_cflag |= CSTOPB;
  if (lcr & 0x08) {
    t.c_cflag |= PARENB;
    if (!(lcr & 0x10)) t.c_cflag |= PARODD;
    if (lcr & 0x20) t.c_cflag |= CMSPAR;
  }
  tcsetattr(inFd_, TCSANOW, &t);
  bool breakWas = appliedLcr_ >= 0 && (appliedLcr_ & kLcrBreak);
  if (((lcr & kLcrBreak) != 0) != breakWas) ioctl(inFd_, (lcr & kLcrBreak) ? TIOCSBRK : TIOCCBRK);
  appliedDivisor_ = divisor;
  appliedLcr_ = lcr;
}

// The carrier goes at the moment the hang-up is noted, whichever read, write
// or poll noted it.
void HostLine::NoteHangUp() {
  hungUp_ = true;
  OpenDirectOutput(nullptr, 0);
  out_.clear();
  modemInputs_ &= static_cast<std::uint8_t>(~kMsrDcd);
  KeepPins();
}

void HostLine::KeepPins() {
  if (kind_ != HostLineKind::kStdio) Keep(ModemInputs(), CanTransmit());
}

// Received bytes into the ring: a telnet line's data only, and without the
// LF or NUL that completes a CR's Enter.
void HostLine::Deliver(const std::uint8_t* bytes, std::size_t count) {
  if (telnet_) {
    decoded_.clear();
    std::size_t answersBefore = out_.size();
    telnet_->Receive(bytes, count, decoded_, out_, kTelnetReplyLimit);
    if (out_.size() != answersBefore && writable_) WriteOut();
    bytes = decoded_.data();
    count = decoded_.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t b = bytes[i];
    if (afterCr_ && (b == text::kLf || b == 0)) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = b == text::kCr;
    in_[(inHead_ + inCount_) % kLineInputCapacity] = b;
    ++inCount_;
  }
}

void HostLine::ReadAvailable() {
  std::uint8_t raw[kLineInputCapacity];
  std::size_t taken = 0;
  while (!hungUp_ && inCount_ < kLineInputCapacity && taken < kLineReadPerService) {
    std::size_t room = kLineInputCapacity - inCount_;
    ssize_t n = kind_ == HostLineKind::kSocket ? recv(inFd_, raw, room, MSG_DONTWAIT)
                                               : read(inFd_, raw, room);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      Deliver(raw, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < room) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file, or EIO from a pty whose other side closed: the peer is gone.
    // A serial device reads 0 only on a real hang-up (CLOCAL keeps it open).
    NoteHangUp();
    return;
  }
}

void HostLine::Service() {
  if (kind_ == HostLineKind::kNone) return;
  if (kind_ == HostLineKind::kStdio && L().stdioHangUpNoted && !hungUp_) NoteHangUp();
  ReadAvailable();
  PollModemLines();
}

void HostLine::PollModemLines() {
  if (kind_ == HostLineKind::kSerial && !hungUp_) {
    int bits = 0;
    if (ioctl(inFd_, TIOCMGET, &bits) == 0) {
      std::uint8_t inputs = 0;
      if (bits & TIOCM_CTS) inputs |= kMsrCts;
      if (bits & TIOCM_DSR) inputs |= kMsrDsr;
      if (bits & TIOCM_RI) inputs |= kMsrRi;
      if (bits & TIOCM_CAR) inputs |= kMsrDcd;
      modemInputs_ = inputs;
    }
  }
  if (hungUp_ && kind_ == HostLineKind::kSerial)
    modemInputs_ &= static_cast<std::uint8_t>(~kMsrDcd);
  KeepPins();
}

void HostLine::Flush() {
  if (telnet_ && !hungUp_) telnet_->EndOfOutput(out_);
  WriteOut();
  KeepPins();
}

void HostLine::WriteOut() {
  while (!out_.empty() && !hungUp_) {
    ssize_t n = kind_ == HostLineKind::kSocket
                    ? send(outFd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                    : write(outFd_, out_.data(), out_.size());
    if (n > 0) {
      out_.erase(out_.begin(), out_.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      writable_ = false;
      return;
    }
    // EPIPE, EIO, a reset connection: nobody is there to read it.
    NoteHangUp();
    return;
  }
  writable_ = true;
}

// Every way out follows a Flush or a NoteHangUp, which keep the pins.
void HostLine::Drain(int timeoutMillis) {
  std::int64_t end = MonotonicMillis() + timeoutMillis;
  for (;;) {
    Flush();
    if (out_.empty() || hungUp_) return;
    std::int64_t left = end - MonotonicMillis();
    if (left <= 0) return;
    pollfd p{outFd_, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      NoteHangUp();
      return;
    }
  }
}

void HostLine::AddPollFds(std::vector<pollfd>& fds) {
  if (kind_ == HostLineKind::kNone || hungUp_) return;
  // The input is always watched for a hang-up (POLLHUP and POLLERR come
  // unasked, POLLRDHUP for a socket), also while the input has no room, so a
  // caller who hangs up is noticed at once; once noticed the line is out.
  short inEvents = kind_ == HostLineKind::kSocket ? POLLRDHUP : 0;
  if (inCount_ < kLineInputCapacity) inEvents |= POLLIN;
  short outEvents = out_.empty() ? 0 : POLLOUT;
  if (inFd_ == outFd_) {
    fds.push_back(pollfd{inFd_, static_cast<short>(inEvents | outEvents), 0});
    return;
  }
  fds.push_back(pollfd{inFd_, inEvents, 0});
  if (outEvents) fds.push_back(pollfd{outFd_, outEvents, 0});
}

void HostLine::AfterWait(std::span<const pollfd> fds) {
  AfterWaitWork(fds);
  KeepPins();
}

void HostLine::AfterWaitWork(std::span<const pollfd> fds) {
  for (const pollfd& p : fds) {
    if (hungUp_) return;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) {
      // Take what the peer sent before it went, as far as there is room.
      if (p.fd == inFd_) ReadAvailable();
      NoteHangUp();
      return;
    }
    if (p.revents & POLLIN) ReadAvailable();
    if (p.revents & POLLOUT) {
      writable_ = true;
      Flush();
    }
  }
}

std::string LineSetting(int comPort) {
  std::string name = "GANVIX_COM" + std::to_string(comPort);
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

void SetChosenLine(int comPort, std::string lineText) {
  if (comPort >= 1 && comPort <= 4) L().chosenLines[comPort - 1] = std::move(lineText);
}

std::string HostLineAddress(int comPort) {
  std::string setting = LineSetting(comPort);
  if (!setting.empty()) return setting;
  if (comPort >= 1 && comPort <= 4) return L().chosenLines[comPort - 1];
  return "";
}

bool CallerLineIsStdio() {
  for (int n = 1; n <= 4; ++n) {
    if (IsStdioAddress(HostLineAddress(n))) return true;
  }
  return false;
}

bool StandardErrorSharesStandardStreams() {
  struct stat err {};
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && SameFile(err, st)) return true;
  }
  return false;
}

void NoteInheritedDescriptors() {
  L().inherited.clear();
  L().inheritedNoted = true;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    for (int fd = 0; fd < 1024; ++fd) {
      InheritedKind kind = KindOf(fd);
      if (kind != InheritedKind::kNotOpen) L().inherited[fd] = kind;
    }
    return;
  }
  int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    int fd = -1;
    if (!ParseDescriptor(entry->d_name, fd) || fd == own) continue;
    InheritedKind kind = KindOf(fd);
    if (kind != InheritedKind::kNotOpen) L().inherited[fd] = kind;
  }
  closedir(dir);
}

InheritedKind InheritedDescriptorKind(int fd) {
  if (fd < 0) return InheritedKind::kNotOpen;
  if (!L().inheritedNoted) return KindOf(fd);
  auto found = L().inherited.find(fd);
  return found == L().inherited.end() ? InheritedKind::kNotOpen : found->second;
}

void NoteStdioHangUp() { L().stdioHangUpNoted = true; }

}  // namespace host

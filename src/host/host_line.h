// The host side of one COM port: the serial device, descriptor or standard
// streams that GANVIX_COMn names, seen by the emulated UART as its peer. It
// collects output and writes it in one call at waits or when 4 KB collect,
// holds received bytes back while the UART has no room, turns a hang-up into
// a dropped DCD after the last bytes, and maps DTR/RTS, speed and framing onto
// a real serial device. The machine owns one per opened COM port.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/telnet.h"
#include "host/uart_peer.h"

namespace host {

enum class HostLineKind {
  kNone,    // could not be opened: DCD down, CTS up, output discarded
  kSerial,  // a terminal device with modem lines (termios, TIOCMGET/TIOCMSET)
  kStream,  // a pty, pipe or terminal without modem lines: CTS up, DCD until hang-up
  kSocket,  // fd:N naming a socket, or tcp:HOST:PORT
  kStdio,   // standard input and output
};

// Collected output is written in one call when this much waits.
constexpr std::size_t kLineFlushBytes = 4096;
// Output the host side holds for a peer that does not read; THRE stays low
// while it is full.
constexpr std::size_t kLineOutputCapacity = 8192;
// Received bytes read from the host ahead of the UART's FIFO.
constexpr std::size_t kLineInputCapacity = 4096;
// A telnet line answers the peer's option requests while less than this waits
// unsent (its output and its answers together); past it the peer reads
// nothing, the line is held like any full line and further requests are
// dropped, so a peer's requests never grow the door.
constexpr std::size_t kTelnetReplyLimit = 65536;
// Bytes one look at the host takes at most, so a telnet peer whose bytes are
// all commands (nothing for the ring) and who sends faster than the door
// reads never keeps the door in one read loop, away from its signals.
constexpr std::size_t kLineReadPerService = 4 * kLineInputCapacity;

// A caller's line as its text names it, the one reading of the syntax:
// "stdio", "fd:N", "tcp:HOST:PORT" or a device path, each optionally behind
// "telnet:".
struct LineAddress {
  enum class Kind {
    kNone,           // an empty text: no line
    kStdio,          // the door's own standard input and output
    kDescriptor,     // fd:N, a descriptor the board handed over
    kBadDescriptor,  // fd: followed by no descriptor number
    kTcp,            // tcp:HOST:PORT, a connection the door makes
    kPath,           // a device path
  };
  Kind kind = Kind::kNone;
  bool telnet = false;
  int fd = -1;         // kDescriptor
  std::string target;  // kTcp: HOST:PORT; kPath: the path; kBadDescriptor: the text given
};
LineAddress ParseLineAddress(std::string_view lineText);
// The line's text: what ParseLineAddress reads back as the same line.
std::string LineAddressText(const LineAddress& line);

class HostLine : public UartPeer {
 public:
  // Opens lineText: "stdio", "fd:N", "tcp:HOST:PORT" (a connection to a board
  // that listens for its door) or a device path, each optionally behind
  // "telnet:" for a line that speaks telnet. Never fails: a line that cannot
  // be opened is kind kNone and error() says why. On every kind an LF or NUL
  // received straight after a CR belongs to that Enter and is not delivered.
  // On "telnet:tcp:" the door opened the connection and asks for its echo
  // and go-ahead suppression at once; on any other telnet line it only
  // answers, since a board may have negotiated already.
  static std::unique_ptr<HostLine> Open(std::string_view lineText);
  ~HostLine() override;
  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;

  bool ReceiveByte(std::uint8_t& byte) override;
  bool CanTransmit() override;
  void Transmit(std::uint8_t byte) override;
  std::uint8_t ModemInputs() override;
  void ModemControlChanged(std::uint8_t mcr) override;
  void LineSettingsChanged(std::uint16_t divisor, std::uint8_t lcr) override;

  // Takes in what the host has now without blocking (while there is room),
  // notices a hang-up, reads the modem lines of a serial device.
  void Service();
  // Reads the modem lines of a serial device (nothing for other kinds): no
  // descriptor tells of their changes, so the waits look after each wake.
  void PollModemLines();
  // One write of the collected output, without blocking.
  void Flush();
  // (A telnet line sends a CR held back for a following LF first.)
  // Flush, waiting up to timeoutMillis for a slow peer (program end).
  void Drain(int timeoutMillis);
  // Read interest only while input has room, write interest only while output
  // waits, so a full buffer never makes the wait return at once.
  void AddPollFds(std::vector<pollfd>& fds);
  void AfterWait(std::span<const pollfd> fds);
  // Puts a stdio terminal back as it was. Async-signal-safe.
  void RestoreTerminal();

  HostLineKind kind() const { return kind_; }
  bool telnet() const { return telnet_ != nullptr; }
  // The window size a telnet peer reported (not known on other lines).
  TelnetWindowSize windowSize() const {
    return telnet_ ? telnet_->windowSize() : TelnetWindowSize{};
  }
  // The size of a stdio line's terminal, read now (TIOCGWINSZ), in the form a
  // telnet peer's comes in: read at each call, so a resize (SIGWINCH) shows
  // at the next without a handler. Not known on other lines, when the streams
  // are no terminal, or when the terminal reports 0 by 0.
  TelnetWindowSize terminalSize() const;
  // Option requests of a telnet peer dropped because its answers were full.
  std::uint64_t droppedTelnetRequests() const { return telnet_ ? telnet_->droppedRequests() : 0; }
  bool hungUp() const { return hungUp_; }
  const std::string& error() const { return error_; }
  std::size_t pendingOutput() const { return out_.size(); }
  // Received bytes wait for the UART (cheap: the pump points test it).
  bool inputWaiting() const { return inCount_ > 0; }
  std::size_t pendingInput() const { return inCount_; }

 private:
  HostLine() = default;
  void OpenStdio();
  void OpenDescriptor(int fd);
  void OpenPath(const std::string& path);
  void OpenTcp(std::string_view hostPort);
  void Deliver(const std::uint8_t* bytes, std::size_t count);
  void WriteOut();
  void MakeNonBlocking(int fd);
  void MakeRaw(int fd, bool saveForRestore);
  void TurnOffOutputProcessing(int fd);
  void ReadAvailable();
  void NoteHangUp();
  bool Dcd() const;
  // Keeps the modem inputs and whether a byte would be taken for the UART,
  // at the end of every call that can change them: every kind's but a stdio
  // line's, whose carrier a signal can drop at any moment.
  void KeepPins();
  void AfterWaitWork(std::span<const pollfd> fds);

  HostLineKind kind_ = HostLineKind::kNone;
  int inFd_ = -1;
  int outFd_ = -1;
  bool ownsFd_ = false;
  bool hungUp_ = false;   // no more input will come; output is discarded
  bool writable_ = true;  // the last write took everything
  std::string error_;

  std::uint8_t in_[kLineInputCapacity] = {};
  std::size_t inHead_ = 0;
  std::size_t inCount_ = 0;
  std::vector<std::uint8_t> out_;
  bool afterCr_ = false;  // the last byte delivered was a CR
  std::unique_ptr<TelnetCodec> telnet_;
  std::vector<std::uint8_t> decoded_;  // received data of a telnet line

  std::uint8_t modemInputs_ = 0;  // serial device: last TIOCMGET
  int appliedModem_ = -1;         // DTR/RTS last set on the device
  std::uint16_t appliedDivisor_ = 0;
  int appliedLcr_ = -1;

  // Saved descriptor flags and terminal settings, put back at the end.
  int savedInFlags_ = -1;
  int savedOutFlags_ = -1;
  bool restoreTermios_ = false;
  termios savedTermios_{};
  // A stdio output that is a terminal of its own (not standard input's).
  bool restoreOutTermios_ = false;
  termios savedOutTermios_{};
};

// What GANVIX_COMn says for COM port comPort (1-4), "" when it is not set.
std::string LineSetting(int comPort);
// The line the door chose for COM port comPort from its drop file, taken when
// GANVIX_COMn is not set ("" again: none).
void SetChosenLine(int comPort, std::string lineText);
// GANVIX_COMn, else the chosen line, else "" (no line: carrier down). There is
// no default device: a serial port is named by GANVIX_COMn.
std::string HostLineAddress(int comPort);

// Whether some COM port's line is the door's own standard input and output
// ("stdio", or a descriptor 0 to 2): that caller leaves no terminal for a view
// and no keyboard for the sysop, and SIGHUP means that line hung up.
bool CallerLineIsStdio();
// Whether standard error is the same terminal, socket or pipe as standard
// input or output, which a stdio line makes the caller's.
bool StandardErrorSharesStandardStreams();

// What a descriptor the door was started with is, noted before the door opens
// any descriptor of its own (so a handle a drop file names is the board's).
enum class InheritedKind { kNotOpen, kSocket, kTerminal, kPipe, kOther };
// The one rule of what can be a caller's line: a terminal, a socket, a pipe or
// FIFO (kOther for anything else: a regular file, a directory, a block device,
// a device that is no terminal). terminal: isatty() of an open descriptor; for
// a path not yet opened, whether it is a character device (a terminal, maybe).
InheritedKind LineKindOf(const struct stat& st, bool terminal);
// Empty when fd can be a caller's line, else what it is ("a regular file").
// Every line the door opens, by path or by descriptor (a drop file's handle
// among them), passes it first.
std::string NotALineReason(int fd);
void NoteInheritedDescriptors();
InheritedKind InheritedDescriptorKind(int fd);
// SIGHUP on a stdio line: every stdio line, open or opened later, is hung up.
void NoteStdioHangUp();

}  // namespace host

// The caller's keys through the whole input path: bytes on the emulated UART,
// the driver's receive handler with XON and XOFF, the filter of the caller's
// keys, DoorReadKey and DoorReadLine with its echo. Every line read and every
// byte echoed must match a model: for an ANSI caller (the first byte's low bit)
// the terminal's cursor and function-key sequences and a RIPscrip
// identification are dropped whole, an Esc that starts none is a key; then
// the line editor (backspace or DEL takes one back, echoed as BS blank BS with
// ANSI, CR ends the line, 255 kept, control bytes kept but not echoed). XON
// and XOFF never reach it. The caller types no faster than the door's ring
// buffer holds, all at once, and ends with CR (and XON when output is held).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "comm/door_output.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "fuzz_support.h"
#include "host/clock.h"
#include "host/host_wait.h"
#include "pc/machine.h"
#include "pc/uart16550.h"
#include "session/input.h"
#include "support/fresh_machine.h"

namespace {

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kDelete = 0x7F;
constexpr std::uint8_t kEsc = 0x1B;

std::size_t Waiting() {
  return (door::Current().port.rxTail + 1024u - door::Current().port.rxHead) % 1024u;
}

class TypingCaller : public host::UartPeer {
 public:
  bool ReceiveByte(std::uint8_t& byte) override {
    if (!keys.empty()) {
      std::uint8_t next = keys.front();
      bool flow = next == kXon || next == kXoff;
      // A flow byte is never stored; a data byte only while the ring has room
      // (one more is fine when output is held and waits for it).
      if (!flow && Waiting() >= 1000 && !(door::Current().port.xoffReceived && Waiting() < 1020))
        return false;
      keys.pop_front();
      byte = next;
      return true;
    }
    if (door::Current().port.xoffReceived) {
      byte = kXon;
      return true;
    }
    return false;
  }
  bool CanTransmit() override { return true; }
  void Transmit(std::uint8_t byte) override { received.push_back(static_cast<char>(byte)); }
  std::uint8_t ModemInputs() override { return host::kMsrCts | host::kMsrDsr | host::kMsrDcd; }

  std::deque<std::uint8_t> keys;
  std::string received;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each echoed byte costs a tick wait on the emulated line; 600 bytes hold a
  // line over 255 with room for edits and flow control.
  if (size > 600) size = 600;
  static host::TestClock clock;
  fuzz::StartAfresh();
  host::SetClock(&clock);

  TypingCaller caller;
  fuzz::NoCaller others[pc::kComPorts - 1];
  pc::AttachUartPeer(1, &caller);
  for (int p = 2; p <= pc::kComPorts; ++p) pc::AttachUartPeer(p, &others[p - 2]);
  door::DoorSession& s = door::Current().session;
  const bool ansi = size > 0 && (data[0] & 1) != 0;
  s.comPort = 1;
  s.baudRate = 38400;
  s.ansiEnabled = ansi;
  s.timeLimit = 32767;
  comm::PortOpen(1);
  comm::PortSetParams(38400, 8, 0, 1);

  // What reaches the door's keys: the bytes without XON and XOFF, then CR.
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i <= size; ++i) {
    std::uint8_t c = i < size ? data[i] : kCr;
    caller.keys.push_back(c);
    if (c != kXon && c != kXoff) bytes.push_back(c);
  }

  // The model of the filter: what of the bytes are keys.
  auto parameter = [](std::uint8_t c, bool csi) {
    return csi ? c >= 0x20 && c <= 0x3F : c >= 0x30 && c <= 0x3F;
  };
  auto isFinal = [](std::uint8_t c) { return c >= 0x40 && c <= 0x7E; };
  std::vector<std::uint8_t> keys;
  const std::string ripId = "RIPSCRIP";
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint8_t c = bytes[i];
    if (!ansi) {
      keys.push_back(c);
      ++i;
      continue;
    }
    if (c == kEsc && i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      bool csi = bytes[i + 1] == '[';
      std::size_t j = i + 2;
      if (csi && j < bytes.size() && bytes[j] == '[') {
        ++j;
      } else {
        int count = 0;
        while (j < bytes.size() && count < 32 && parameter(bytes[j], csi)) {
          ++j;
          ++count;
        }
        if (count == 32) {
          i = j;
          continue;
        }
      }
      // The final byte ends the sequence; any other byte is a key of its own.
      if (j < bytes.size() && isFinal(bytes[j])) ++j;
      i = j;
      continue;
    }
    if (c == 'R') {
      std::size_t m = 0;
      while (i + m < bytes.size() && m < ripId.size() + 6) {
        std::uint8_t b = bytes[i + m];
        bool fits =
            m < ripId.size() ? b == static_cast<std::uint8_t>(ripId[m]) : b >= '0' && b <= '9';
        if (!fits) break;
        ++m;
      }
      if (m == ripId.size() + 6) {
        i += m;
        continue;
      }
      // Not the identification: its bytes are keys, and the one that broke
      // it off is looked at afresh.
      for (std::size_t k = 0; k < m; ++k) keys.push_back(bytes[i + k]);
      i += m;
      continue;
    }
    keys.push_back(c);
    ++i;
  }

  // The model of the line editor: lines and echo.
  const std::string lineEnd =
      ansi ? std::string(comm::AnsiColorSequence(0x07).view()) + "\r\n" +
                 std::string(comm::AnsiColorSequence(console::textAttr).view())
           : std::string("\r\n");
  std::vector<std::string> lines(1);
  std::string echo;
  for (std::uint8_t c : keys) {
    std::string& line = lines.back();
    if (c == kBackspace || c == kDelete) {
      if (!line.empty()) {
        line.pop_back();
        echo += ansi ? "\b \b" : "\b";
      }
    } else if (c == kCr) {
      echo += lineEnd;
      lines.emplace_back();
    } else {
      if (line.size() < 255) line.push_back(static_cast<char>(c));
      if (c >= 0x20) echo.push_back(static_cast<char>(c));
    }
  }
  lines.pop_back();

  for (const std::string& expected : lines) {
    text::Text line;
    fuzz::Outcome outcome = fuzz::RunDoorCode([&] { session::DoorReadLine(line); });
    fuzz::Check(!outcome.halted, "the caller's keys never end the door");
    fuzz::Check(line.view() == expected, "DoorReadLine gives the line the model gives");
  }
  for (int i = 0; i < 4; ++i) {
    pc::MachinePump();
    host::WaitForActivityOrTick();
  }
  fuzz::Check(caller.received == echo, "the echo is what the model echoes");
  fuzz::Check(!comm::PortCharReady(), "nothing is left over");

  comm::PortClose();
  testing_support::FreshMachine();
  door::Current().port = door::PortState{};
  host::SetClock(nullptr);
  return 0;
}

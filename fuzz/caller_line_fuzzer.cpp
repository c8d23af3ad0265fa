// The caller's keys through the whole input path: bytes on the emulated UART,
// the driver's receive handler with XON and XOFF, DoorReadKey and DoorReadLine
// with its echo. Every line read and every byte echoed must match a model of
// the line editor (backspace or DEL takes one back, CR ends the line, the
// terminal's cursor and function-key sequences are dropped whole, 255 kept,
// all echoed); XON and XOFF never reach it. The caller types no faster than the
// door's ring buffer holds, and ends with CR (and XON when output is held).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "comm/uart_driver.h"
#include "door/door_session.h"
#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/host_wait.h"
#include "platform/machine.h"
#include "platform/uart16550.h"
#include "session/input.h"

namespace {

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kDelete = 0x7F;
constexpr std::uint8_t kEsc = 0x1B;

std::size_t Waiting() { return (comm::portState.rxTail + 1024u - comm::portState.rxHead) % 1024u; }

class TypingCaller : public platform::UartPeer {
 public:
  bool ReceiveByte(std::uint8_t& byte) override {
    if (!keys.empty()) {
      std::uint8_t next = keys.front();
      bool flow = next == kXon || next == kXoff;
      // A flow byte is never stored; a data byte only while the ring has room
      // (one more is fine when output is held and waits for it).
      if (!flow && Waiting() >= 1000 && !(comm::portState.xoffReceived && Waiting() < 1020))
        return false;
      keys.pop_front();
      byte = next;
      return true;
    }
    if (comm::portState.xoffReceived) {
      byte = kXon;
      return true;
    }
    return false;
  }
  bool CanTransmit() override { return true; }
  void Transmit(std::uint8_t byte) override { received.push_back(static_cast<char>(byte)); }
  std::uint8_t ModemInputs() override {
    return platform::kMsrCts | platform::kMsrDsr | platform::kMsrDcd;
  }

  std::deque<std::uint8_t> keys;
  std::string received;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each echoed byte costs a tick wait on the emulated line; 600 bytes hold a
  // line over 255 with room for edits and flow control.
  if (size > 600) size = 600;
  static platform::TestClock clock;
  platform::SetClock(&clock);
  fuzz::ResetDoorState();

  TypingCaller caller;
  fuzz::NoCaller others[platform::kComPorts - 1];
  platform::AttachUartPeer(1, &caller);
  for (int p = 2; p <= platform::kComPorts; ++p) platform::AttachUartPeer(p, &others[p - 2]);
  door::DoorSession& s = door::doorSession;
  s.comPort = 1;
  s.baudRate = 38400;
  s.ansiEnabled = false;  // the echo is then the bytes alone
  s.timeLimit = 32767;
  comm::PortOpen(1);
  comm::PortSetParams(38400, 8, 0, 1);

  // The model: lines and echo.
  std::vector<std::string> lines(1);
  std::string echo;
  std::string sequence;  // an escape sequence under way
  for (std::size_t i = 0; i <= size; ++i) {
    std::uint8_t c = i < size ? data[i] : kCr;
    caller.keys.push_back(c);
    if (c == kXon || c == kXoff) continue;
    std::string& line = lines.back();
    // A sequence: ESC [ then bytes 20h-3Fh then a final 40h-7Eh, or ESC O and
    // a final. A byte that fits no step ends it and is a key of its own; an
    // ESC that starts no sequence is a character.
    if (!sequence.empty()) {
      bool csi = sequence.size() >= 2 && sequence[1] == '[';
      if (sequence.size() == 1 && (c == '[' || c == 'O')) {
        sequence.push_back(static_cast<char>(c));
        continue;
      }
      if (csi && c >= 0x20 && c <= 0x3F) {
        sequence.push_back(static_cast<char>(c));
        continue;
      }
      bool started = sequence.size() >= 2;
      sequence.clear();
      if (started && c >= 0x40 && c <= 0x7E) continue;
      if (!started) {
        if (line.size() < 255) line.push_back(static_cast<char>(kEsc));
        echo.push_back(static_cast<char>(kEsc));
      }
    }
    if (c == kEsc) {
      sequence.push_back(static_cast<char>(c));
      continue;
    }
    if (c == kBackspace || c == kDelete) {
      if (!line.empty()) {
        line.pop_back();
        echo.push_back('\b');
      }
    } else if (c == kCr) {
      echo += "\r\n";
      lines.emplace_back();
    } else {
      if (line.size() < 255) line.push_back(static_cast<char>(c));
      echo.push_back(static_cast<char>(c));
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
    platform::MachinePump();
    platform::WaitForActivityOrTick();
  }
  fuzz::Check(caller.received == echo, "the echo is what the model echoes");
  fuzz::Check(!comm::PortCharReady(), "nothing is left over");

  comm::PortClose();
  platform::ResetMachineForTest();
  comm::ResetPortState();
  platform::SetClock(nullptr);
  return 0;
}

// The far side of an emulated UART's pins as the host sees it: the line
// control, modem control and modem status bits that cross them, named as in
// the 16550's datasheet, and the UartPeer interface that a host line (or a
// test's fake) fills and the UART (pc/uart16550.h) calls. The only state here
// is the modem input levels and the transmitter's readiness that a peer may
// keep up to date for the UART to read without a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

constexpr std::uint8_t kLcrDlab = 0x80;
constexpr std::uint8_t kLcrBreak = 0x40;

constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrOut1 = 0x04;
constexpr std::uint8_t kMcrOut2 = 0x08;  // gates the interrupt output onto the bus
constexpr std::uint8_t kMcrLoop = 0x10;

constexpr std::uint8_t kMsrDcts = 0x01;
constexpr std::uint8_t kMsrDdsr = 0x02;
constexpr std::uint8_t kMsrTeri = 0x04;
constexpr std::uint8_t kMsrDdcd = 0x08;
constexpr std::uint8_t kMsrCts = 0x10;
constexpr std::uint8_t kMsrDsr = 0x20;
constexpr std::uint8_t kMsrRi = 0x40;
constexpr std::uint8_t kMsrDcd = 0x80;

// The far side of the UART's pins. Bytes move without baud pacing: the peer
// says whether it can take a byte now and hands over received bytes one by one.
class UartPeer {
 public:
  virtual ~UartPeer() = default;
  // The next received byte, if one is there now. Must not block.
  virtual bool ReceiveByte(std::uint8_t& byte) = 0;
  // Whether a transmitted byte would be taken now (THRE).
  virtual bool CanTransmit() = 0;
  // A byte for the line. The UART sends it without asking CanTransmit again
  // when THRE read high since its last byte, as the chip's empty holding
  // register takes it: a peer that filled up since then drops it.
  virtual void Transmit(std::uint8_t byte) = 0;
  // The modem input levels in MSR's upper-nibble positions (kMsrCts ...).
  virtual std::uint8_t ModemInputs() = 0;
  // The same levels as the UART reads them: the kept ones when the peer keeps
  // them, else ModemInputs(). The driver reads the modem status before every
  // byte it sends, and the levels change far less often than that.
  std::uint8_t CurrentModemInputs() { return kept_ ? keptInputs_ : ModemInputs(); }
  // Whether a byte would be taken now as the UART reads it: the kept answer
  // when the peer keeps one, else CanTransmit(). The driver reads the line
  // status before every byte it sends.
  bool CurrentCanTransmit() { return kept_ ? keptReady_ : CanTransmit(); }
  // A byte for the line as the UART hands it over: appended straight to the
  // peer's output buffer while the peer has opened it for that and the byte
  // leaves it short of its limit, else Transmit(). The direct append is
  // exactly what Transmit would do for that byte; it only saves the call.
  [[gnu::always_inline]] void TransmitByte(std::uint8_t byte) {
    if (directOut_ && directOut_->size() + 1 < directLimit_) {
      directOut_->push_back(byte);
      keptReady_ = true;
      return;
    }
    Transmit(byte);
  }
  // DTR, RTS, OUT1, OUT2 and loop as just written.
  virtual void ModemControlChanged(std::uint8_t mcr) { (void)mcr; }
  // The divisor latch or the line control register was written.
  virtual void LineSettingsChanged(std::uint16_t divisor, std::uint8_t lcr) {
    (void)divisor;
    (void)lcr;
  }

 protected:
  // A peer whose modem inputs and readiness change only through its own
  // calls keeps them here after every call that can change them (Keep), and
  // the UART reads them without asking; one whose state can change on its
  // own (a signal, a test's hand) keeps nothing and is asked at every read.
  void Keep(std::uint8_t inputs, bool canTransmit) {
    kept_ = true;
    keptInputs_ = inputs;
    keptReady_ = canTransmit;
  }
  void KeepCanTransmit(bool canTransmit) { keptReady_ = canTransmit; }
  // Lets TransmitByte append to out directly while a byte leaves out shorter
  // than limit, for a peer whose Transmit then only appends the byte and
  // answers that it can take another (a limit no greater than its capacity
  // and its flush size); nullptr sends every byte through Transmit again.
  void OpenDirectOutput(std::vector<std::uint8_t>* out, std::size_t limit) {
    directOut_ = out;
    directLimit_ = limit;
  }

 private:
  std::vector<std::uint8_t>* directOut_ = nullptr;
  std::size_t directLimit_ = 0;
  bool kept_ = false;
  std::uint8_t keptInputs_ = 0;
  bool keptReady_ = true;
};

}  // namespace host

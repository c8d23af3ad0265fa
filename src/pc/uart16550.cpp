#include "pc/uart16550.h"

namespace pc {

using namespace uart_detail;

namespace {

void ClearRx(Uart16550& u) {
  u.rxHead = 0;
  u.rxCount = 0;
  u.timeoutPending = false;
}

std::uint16_t Divisor(const Uart16550& u) {
  return static_cast<std::uint16_t>(u.dll | (u.dlm << 8));
}

std::uint8_t ReadRbr(Uart16550& u) {
  if (u.rxCount > 0) {
    u.rbr = u.rxFifo[u.rxHead];
    u.rxHead = (u.rxHead + 1) % kUartFifoSize;
    --u.rxCount;
  }
  // Reading the receive buffer restarts the time-out; it comes back at the next
  // pump when bytes below the trigger level still wait.
  u.timeoutPending = false;
  return u.rbr;
}

void WriteFcr(Uart16550& u, std::uint8_t value) {
  bool was = FifoEnabled(u);
  if (!(value & kFcrEnable)) {
    if (was) ClearRx(u);
    u.fcr = 0;
    return;
  }
  // Switching the FIFO mode on or off empties the FIFOs, as on the chip.
  if (!was || (value & kFcrClearRx)) ClearRx(u);
  u.fcr = static_cast<std::uint8_t>(value & (kFcrTriggerMask | 0x08 | kFcrEnable));
}

}  // namespace

int UartTriggerLevel(const Uart16550& u) {
  if (!FifoEnabled(u)) return 1;
  static constexpr int kLevels[4] = {1, 4, 8, 14};
  return kLevels[(u.fcr & kFcrTriggerMask) >> 6];
}

void UartReset(Uart16550& u) {
  host::UartPeer* peer = u.peer;
  u = Uart16550{};
  u.peer = peer;
  RefreshModemStatus(u);
  u.msr &= 0xF0;
  RefreshLineStatus(u);
  u.threPending = false;
  UartUpdateIrq(u);
}

void UartConnect(Uart16550& u, host::UartPeer* peer) {
  u.peer = peer;
  RefreshModemStatus(u);
  u.msr &= 0xF0;
  RefreshLineStatus(u);
  u.threPending = false;
  UartPumpReceive(u);
}

void UartUpdateIrq(Uart16550& u) {
  std::uint8_t id = kIirNoInterrupt;
  if ((u.ier & kIerRls) && (u.lsr & (kLsrOe | kLsrPe | kLsrFe | kLsrBi))) {
    id = kIirRls;
  } else if ((u.ier & kIerRda) && u.timeoutPending) {
    id = kIirTimeout;
  } else if ((u.ier & kIerRda) && u.rxCount >= UartTriggerLevel(u)) {
    id = kIirRda;
  } else if ((u.ier & kIerThre) && u.threPending) {
    id = kIirThre;
  } else if ((u.ier & kIerMsi) && (u.msr & 0x0F)) {
    id = kIirMsi;
  }
  if (FifoEnabled(u)) id |= kIirFifoEnabled;
  u.iir = id;
  u.irqAsserted = (id & kIirNoInterrupt) == 0;
}

void UartPumpReceive(Uart16550& u) {
  bool hostHasMore = false;
  bool moved = false;
  if (!(u.mcr & host::kMcrLoop) && u.peer) {
    std::uint8_t byte = 0;
    while (u.rxCount < RxCapacity(u)) {
      if (!u.peer->ReceiveByte(byte)) break;
      PushRx(u, byte);
      moved = true;
    }
    hostHasMore = u.rxCount >= RxCapacity(u);
  }
  // Every register access already recomputed the interrupt; with nothing new
  // arrived only a due time-out or a status interrupt can change it. This is
  // the common case of the pump points of a polled transmit.
  if (!moved && (u.rxCount == 0 || u.timeoutPending) && !(u.ier & (kIerMsi | kIerThre))) return;
  // Character time-out: bytes below the trigger level wait and nothing more
  // is coming now. The chip waits four character times; with no baud pacing
  // "nothing more now" is the same moment.
  int trigger = UartTriggerLevel(u);
  if (FifoEnabled(u) && u.rxCount > 0 && u.rxCount < trigger && !hostHasMore) {
    u.timeoutPending = true;
  } else if (u.rxCount == 0 || u.rxCount >= trigger) {
    u.timeoutPending = false;
  }
  // Status registers are brought up to date when they are read; a pump only
  // refreshes them where an enabled interrupt depends on them.
  if (u.ier & kIerMsi) RefreshModemStatus(u);
  if (u.ier & kIerThre) {
    RefreshLineStatus(u);
  } else {
    u.lsr = static_cast<std::uint8_t>((u.lsr & ~kLsrDr) | (u.rxCount > 0 ? kLsrDr : 0));
  }
  UartUpdateIrq(u);
}

std::uint8_t UartRead(Uart16550& u, int offset) {
  // Only the data, the identification and (with their interrupts enabled)
  // the status reads change what the chip signals. The status registers come
  // first: the driver reads them for every byte it sends.
  std::uint8_t value = 0xFF;
  switch (offset & 7) {
    case kUartLsr:
      return UartReadLineStatus(u);
    case kUartMsr:
      return UartReadModemStatus(u);
    case kUartMcr:
      return u.mcr;
    case kUartRbr:
      if (u.lcr & host::kLcrDlab) {
        RefreshLineStatus(u);
        return u.dll;
      }
      value = ReadRbr(u);
      RefreshLineStatus(u);
      UartUpdateIrq(u);
      return value;
    case kUartIer:
      return (u.lcr & host::kLcrDlab) ? u.dlm : u.ier;
    case kUartIir:
      value = u.iir;
      // Reading IIR while it names THRE clears that interrupt.
      if ((value & 0x0F) == kIirThre) u.threPending = false;
      UartUpdateIrq(u);
      return value;
    case kUartLcr:
      return u.lcr;
    default:  // kUartScr
      return u.scr;
  }
}

void UartWrite(Uart16550& u, int offset, std::uint8_t value) {
  // The driver rewrites the same modem control value before every byte.
  if ((offset & 7) == kUartMcr && (value & 0x1F) == u.mcr) return;
  bool dlab = (u.lcr & host::kLcrDlab) != 0;
  switch (offset & 7) {
    case kUartRbr:
      if (dlab) {
        u.dll = value;
        if (u.peer) u.peer->LineSettingsChanged(Divisor(u), u.lcr);
      } else {
        UartWriteTransmit(u, value);
        return;
      }
      break;
    case kUartIer:
      if (dlab) {
        u.dlm = value;
        if (u.peer) u.peer->LineSettingsChanged(Divisor(u), u.lcr);
      } else {
        std::uint8_t old = u.ier;
        u.ier = value & 0x0F;
        RefreshLineStatus(u);
        // Enabling the THRE interrupt while the register is empty raises it.
        if ((u.ier & kIerThre) && !(old & kIerThre) && (u.lsr & kLsrThre)) u.threPending = true;
      }
      break;
    case kUartFcr:
      WriteFcr(u, value);
      RefreshLineStatus(u);
      break;
    case kUartLcr:
      u.lcr = value;
      if (u.peer) u.peer->LineSettingsChanged(Divisor(u), u.lcr);
      break;
    case kUartMcr:
      u.mcr = value & 0x1F;
      if (u.peer) u.peer->ModemControlChanged(u.mcr);
      RefreshModemStatus(u);
      RefreshLineStatus(u);
      break;
    case kUartScr:
      u.scr = value;
      return;
    default:  // LSR and MSR are read-only here (the factory test writes do nothing useful)
      return;
  }
  UartUpdateIrq(u);
}

}  // namespace pc

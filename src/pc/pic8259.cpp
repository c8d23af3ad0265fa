/*
 * Keeps the mask and in-service bits of one controller and picks the next interrupt level from
 * them. A level found by PicPendingLevel and marked by PicAcknowledge blocks itself and all
 * higher-numbered levels until an end-of-interrupt command through PicWrite clears its bit.
 */
#include "pc/pic8259.h"

namespace pc {

void PicReset(Pic8259& pic, std::uint8_t vectorBase, std::uint8_t imr) {
  pic = Pic8259{};
  pic.vectorBase = vectorBase;
  pic.imr = imr;
}

std::uint8_t PicRead(Pic8259& pic, int offset) {
  if (offset & 1) return pic.imr;
  return pic.readIsr ? pic.isr : pic.irr;
}

void PicWrite(Pic8259& pic, int offset, std::uint8_t value) {
  if (offset & 1) {
    switch (pic.initStep) {
      case 2:
        // The low three bits are dropped because the level takes their place: 0x0B gives base
        // 0x08.
        pic.vectorBase = value & 0xF8;
        pic.initStep = pic.single ? (pic.needIcw4 ? 4 : 0) : 3;
        return;
      case 3:
        pic.initStep = pic.needIcw4 ? 4 : 0;
        return;
      case 4:
        pic.initStep = 0;
        return;
      default:
        pic.imr = value;
        return;
    }
  }
  if (value & kPicIcw1) {
    pic.imr = 0;
    pic.isr = 0;
    pic.readIsr = false;
    pic.needIcw4 = (value & kPicIcw1NeedIcw4) != 0;
    pic.single = (value & kPicIcw1Single) != 0;
    // Until the sequence ends, data-port writes count as initialisation words and leave the mask
    // alone.
    pic.initStep = 2;
    return;
  }
  if (value & kPicOcw3) {
    if ((value & 0x03) == kPicOcw3ReadIsr) pic.readIsr = true;
    if ((value & 0x03) == kPicOcw3ReadIrr) pic.readIsr = false;
    return;
  }
  // OCW2: the end-of-interrupt commands.
  if ((value & 0xE0) == kPicEoi) {
    // The lowest set bit is the highest priority in service; with none set, nothing changes.
    for (int level = 0; level < 8; ++level) {
      if (pic.isr & (1u << level)) {
        pic.isr = static_cast<std::uint8_t>(pic.isr & ~(1u << level));
        break;
      }
    }
  } else if ((value & 0xE0) == kPicSpecificEoi) {
    pic.isr = static_cast<std::uint8_t>(pic.isr & ~(1u << (value & 7)));
  }
}

int PicPendingLevel(const Pic8259& pic, std::uint8_t lines) {
  std::uint8_t requests = lines & static_cast<std::uint8_t>(~pic.imr);
  for (int level = 0; level < 8; ++level) {
    // Tested before the request: with level 4 in service, level 3 still gets through, 4 and 5 do
    // not.
    if (pic.isr & (1u << level)) return -1;  // an equal or higher level is in service
    if (requests & (1u << level)) return level;
  }
  return -1;
}

void PicAcknowledge(Pic8259& pic, int level) {
  // level must be 0 to 7, so a -1 from PicPendingLevel must not reach this shift.
  pic.isr = static_cast<std::uint8_t>(pic.isr | (1u << level));
}

}  // namespace pc

// One emulated 8259A interrupt controller: the mask register (OCW1), the
// in-service register with non-specific and specific end of interrupt (OCW2),
// register reads (OCW3) and the initialisation words that set the vector base.
// Lines are level-sensitive: the machine passes the request lines in at each
// delivery attempt. The machine owns the two records (20h and A0h).
#pragma once

#include <cstdint>

namespace pc {

constexpr std::uint8_t kPicEoi = 0x20;          // non-specific end of interrupt
constexpr std::uint8_t kPicSpecificEoi = 0x60;  // OR the level
constexpr std::uint8_t kPicIcw1 = 0x10;
constexpr std::uint8_t kPicIcw1NeedIcw4 = 0x01;
constexpr std::uint8_t kPicIcw1Single = 0x02;
constexpr std::uint8_t kPicOcw3 = 0x08;
constexpr std::uint8_t kPicOcw3ReadIsr = 0x03;
constexpr std::uint8_t kPicOcw3ReadIrr = 0x02;

struct Pic8259 {
  std::uint8_t imr = 0xFF;
  std::uint8_t isr = 0;
  std::uint8_t irr = 0;  // the request lines at the last delivery attempt
  std::uint8_t vectorBase = 0x08;
  bool readIsr = false;  // OCW3 chose ISR for command-port reads
  int initStep = 0;      // 0 = running; 2, 3, 4 = next ICW expected
  bool needIcw4 = false;
  bool single = false;
};

void PicReset(Pic8259& pic, std::uint8_t vectorBase, std::uint8_t imr);
std::uint8_t PicRead(Pic8259& pic, int offset);  // offset 0: command, 1: data
void PicWrite(Pic8259& pic, int offset, std::uint8_t value);

// The highest-priority request in lines that is unmasked and not blocked by an
// in-service level of equal or higher priority; -1 if none.
int PicPendingLevel(const Pic8259& pic, std::uint8_t lines);
// Marks level in service (the CPU acknowledged it).
void PicAcknowledge(Pic8259& pic, int level);

}  // namespace pc

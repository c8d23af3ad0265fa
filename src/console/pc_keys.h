// The PC keyboard's extended keys, once: each key's scan code (the second byte
// of its code, after a 0) and, for the keys the sysop is told about, the label
// the status area's key help shows.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

enum PcScan : std::uint8_t {
  kScanShiftTab = 0x0F,
  kScanAltD = 0x20,
  kScanF1 = 0x3B,
  kScanF6 = 0x40,
  kScanF7 = 0x41,
  kScanF9 = 0x43,
  kScanF10 = 0x44,
  kScanHome = 0x47,
  kScanUp = 0x48,
  kScanPgUp = 0x49,
  kScanLeft = 0x4B,
  kScanCenter = 0x4C,
  kScanRight = 0x4D,
  kScanEnd = 0x4F,
  kScanDown = 0x50,
  kScanPgDn = 0x51,
  kScanIns = 0x52,
  kScanDel = 0x53,
  kScanShiftF1 = 0x54,
  kScanCtrlF1 = 0x5E,
  kScanAltF1 = 0x68,
  kScanF11 = 0x85,
  kScanF12 = 0x86,
  kScanShiftF11 = 0x87,
  kScanShiftF12 = 0x88,
  kScanCtrlF11 = 0x89,
  kScanCtrlF12 = 0x8A,
  kScanAltF11 = 0x8B,
  kScanAltF12 = 0x8C,
};

struct PcKeyLabel {
  PcScan scan;
  std::string_view label;  // as the key help shows it: "[F6]", "[ALT]+[D]"
};

inline constexpr PcKeyLabel kPcKeyLabels[] = {
    {kScanAltD, "[ALT]+[D]"}, {kScanF6, "[F6]"},   {kScanF7, "[F7]"},
    {kScanF9, "[F9]"},        {kScanF10, "[F10]"}, {kScanHome, "[HOME]"},
};

// The label of scan in kPcKeyLabels, "" for a key without one.
constexpr std::string_view KeyLabel(PcScan scan) {
  for (const PcKeyLabel& key : kPcKeyLabels) {
    if (key.scan == scan) return key.label;
  }
  return {};
}

}  // namespace console

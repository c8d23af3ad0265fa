// DoorSession: the one record of the caller and the line, filled by door
// start-up (configuration and drop file) and read by every other part of the
// door. It holds its defaults before any other code runs.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace door {

struct LogonTime {
  std::uint16_t hours = 0;
  std::uint16_t minutes = 0;
  std::uint16_t seconds = 0;
};

struct DoorSession {
  text::Text userName;
  text::Text programTitle;
  bool ansiEnabled = true;
  std::int16_t securityLevel = 0;
  std::int32_t baudRate = 0;  // 0: the caller sits at the local console
  std::int16_t timeLimit = 60;
  text::Text bbsName;
  std::int32_t lockedRate = 0;
  text::Text dropPath;
  std::int16_t irqNumber = 0;
  std::int16_t comPort = 0;
  LogonTime logonTime;
};

extern DoorSession doorSession;

// For tests: the record back at its defaults.
void ResetDoorSession();

}  // namespace door

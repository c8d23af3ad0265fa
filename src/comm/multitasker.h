// Multitasker support: which multitasker the door runs under (DESQview,
// Windows enhanced mode, OS/2 2.0, OS/2 2.1 or later, else the host operating
// system's own wait), found once at start-up, and the time-slice release the
// key-wait loop makes on every idle pass. The kind found is the port
// record's multitaskerKind.
#pragma once

#include <cstdint>

namespace comm {

constexpr std::int16_t kMultitaskerNone = 0;
constexpr std::int16_t kMultitaskerDesqview = 1;
constexpr std::int16_t kMultitaskerWindows = 2;
constexpr std::int16_t kMultitaskerOs2v20 = 3;
constexpr std::int16_t kMultitaskerOs2v21 = 4;
// Not a DOS multitasker: the host blocks until a key, a received byte, a line
// change, a signal or the moment the waiting loop names, so an idle door costs
// the host nothing.
constexpr std::int16_t kMultitaskerHost = 5;

// Probes kinds 1 to 4, then the host; stores and returns the first found, or
// 0 when none answers.
std::int16_t DetectMultitasker();
// Gives the rest of the time slice away in the way the kind found expects.
// wakeBy (monotonic nanoseconds) is the next moment at which the caller's loop
// has something to do without a key; the host's own wait sleeps until then
// unless something happens first. The DOS multitaskers give a slice back.
void ReleaseTimeSlice(std::int64_t wakeBy);

}  // namespace comm

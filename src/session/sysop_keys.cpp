#include "session/sysop_keys.h"

#include "door/door_session.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "session/drop_to_dos.h"
#include "session/status_line.h"
#include "session/sysop_chat.h"

namespace session {
namespace {

constexpr std::int16_t kMinutesPerKey = 5;

void ChangeTimeLimit(std::int16_t minutes) {
  // Plain 16-bit arithmetic: the limit may go to zero or below, which ends the
  // caller's time at the next wait.
  door::doorSession.timeLimit = static_cast<std::int16_t>(door::doorSession.timeLimit + minutes);
  DrawStatusLine(false);
}

}  // namespace

std::uint8_t HandleLocalKey() {
  std::uint8_t key = platform::ReadKey();
  if (key != 0) return key;
  switch (platform::ReadKey()) {
    case kKeyAltD:
      DropToDos();
      break;
    case kKeyF6:
      ChangeTimeLimit(-kMinutesPerKey);
      break;
    case kKeyF7:
      ChangeTimeLimit(kMinutesPerKey);
      break;
    case kKeyF9:
      // Nothing goes to the caller; the door shutdown runs as on every exit.
      platform::Halt(0);
    case kKeyF10:
      if (!chatActive) SysopChat();
      break;
    case kKeyHome:
      statusHelpMode = !statusHelpMode;
      DrawStatusLine(true);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace session

#include "session/sysop_keys.h"

#include "console/console.h"
#include "console/pc_keys.h"
#include "door/door.h"
#include "session/drop_to_dos.h"
#include "session/input.h"
#include "session/status_line.h"
#include "session/sysop_chat.h"

namespace session {
namespace {

constexpr std::int16_t kMinutesPerKey = 5;

void ChangeTimeLimit(std::int16_t minutes) {
  // Plain 16-bit arithmetic: the limit may go to zero or below, which ends the
  // caller's time at the next wait.
  door::Current().session.timeLimit =
      static_cast<std::int16_t>(door::Current().session.timeLimit + minutes);
  DrawStatusLine(false);
}

struct SysopKey {
  std::uint8_t scanCode;
  void (*act)();
  // Draws a screen of its own for the caller, so it never cuts into output
  // or a terminal's answer under way.
  bool drawsForCaller;
};

const SysopKey kSysopKeys[] = {
    {console::kScanAltD, [] { DropToDos(); }, true},
    {console::kScanF6, [] { ChangeTimeLimit(-kMinutesPerKey); }, false},
    {console::kScanF7, [] { ChangeTimeLimit(kMinutesPerKey); }, false},
    // Nothing goes to the caller; the door shutdown runs as on every exit.
    {console::kScanF9, [] { EndSession(kSysopQuit); }, false},
    {console::kScanF10,
     [] {
       if (!door::Current().chat.active) SysopChat();
     },
     true},
    {console::kScanHome,
     [] {
       door::Current().status.helpMode = !door::Current().status.helpMode;
       DrawStatusLine(true);
     },
     false},
};

const SysopKey* FindKey(std::uint8_t scanCode) {
  for (const SysopKey& key : kSysopKeys) {
    if (key.scanCode == scanCode) return &key;
  }
  return nullptr;
}

}  // namespace

std::uint8_t HandleLocalKey() {
  std::uint8_t key = console::ReadKey();
  if (key != 0) return key;
  if (const SysopKey* sysopKey = FindKey(console::ReadKey())) sysopKey->act();
  return 0;
}

void SysopKeysOnHold::Service() {
  while (console::KeyPressed()) {
    std::uint8_t key = console::ReadKey();
    if (key != 0) {
      Keep(std::string(1, static_cast<char>(key)));
      continue;
    }
    std::uint8_t scanCode = console::ReadKey();
    const SysopKey* sysopKey = FindKey(scanCode);
    if (sysopKey != nullptr && !sysopKey->drawsForCaller) {
      sysopKey->act();
    } else {
      Keep(std::string{'\0', static_cast<char>(scanCode)});
    }
  }
}

void SysopKeysOnHold::Keep(std::string codes) {
  console::KeySource source = console::LastKeySource();
  if (kept_.empty() || kept_.back().source != source) kept_.push_back({{}, source});
  kept_.back().codes += codes;
}

// Each run goes back with the terminal it came from, the last run first so
// that the first ends up in front.
SysopKeysOnHold::~SysopKeysOnHold() {
  for (auto run = kept_.rbegin(); run != kept_.rend(); ++run) {
    console::UnreadKeys(run->codes, run->source);
  }
}

}  // namespace session

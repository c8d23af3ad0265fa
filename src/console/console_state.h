// The console's state: the cells, the window and cursor, textAttr, the key
// queue, the reports held or kept for after the view, and the view itself.
// One ConsoleState belongs to the Machine, which binds it while it lives; the
// console's code reaches it through Console(). Its rules live in console.cpp
// and console_view_posix.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/host_wait.h"
#include "host/record_in_use.h"

namespace console {

// Makes the door's waits return at once while keys wait in the queue.
class KeyQueueParticipant : public host::WaitParticipant {
 public:
  KeyQueueParticipant() = default;
  ~KeyQueueParticipant() override;
  KeyQueueParticipant(const KeyQueueParticipant&) = delete;
  KeyQueueParticipant& operator=(const KeyQueueParticipant&) = delete;
  bool HasPending() override;
};

// The view on the sysop's terminal and what its signal handlers read
// (console_view_posix.cpp).
struct ViewState;
struct ViewStateDelete {
  void operator()(ViewState* view) const noexcept;
};

struct ConsoleState {
  ConsoleState();
  ConsoleState(const ConsoleState&) = delete;
  ConsoleState& operator=(const ConsoleState&) = delete;

  // The attribute with which the console writes and clears (console::textAttr).
  std::uint8_t textAttr = 0x07;
  std::array<std::uint8_t, kVideoBytes> video{};
  int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;
  int x = 1, y = 1;  // window-relative cursor
  struct Key {
    std::uint8_t code;
    KeySource source;
  };
  std::deque<Key> keys;
  KeySource lastKeySource = KeySource::kLocal;
  bool started = false;
  bool headless = true;
  bool monochrome = false;
  bool cursorVisible = true;
  bool suspended = false;
  std::vector<std::string> keptReports;  // UTF-8, written after the view ends
  // Held until the console knows whether it has a view.
  struct Held {
    std::string text;
    bool startupText;  // code page 437 start-up text; else a UTF-8 diagnostic
    bool endsProgram;
  };
  bool holding = false;
  std::vector<Held> held;
  int heldBells = 0;  // rung while held: sounded on a terminal if no view comes
  BellListener bellListener = nullptr;
  KeyQueueParticipant keyQueueParticipant;
  // Last: taken down first, which puts the sysop's terminal back.
  std::unique_ptr<ViewState, ViewStateDelete> view;
};

using ConsoleInUse = host::RecordInUse<ConsoleState>;

// The console of the Machine in use.
inline ConsoleState& Console() { return ConsoleInUse::Get(); }

}  // namespace console

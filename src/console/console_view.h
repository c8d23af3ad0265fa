// The view of the console on a real terminal, drawn with ncursesw. The console
// owns the cells and the key queue; the view is a wait participant that draws
// the changed cells before each wait and turns the terminal's keys into PC codes
// after it. Only console.cpp and the benchmark use this header.
#pragma once

#include <memory>

#include "console/console_state.h"

namespace console {

// The view's record in the console's state, built with it.
std::unique_ptr<ViewState, ViewStateDelete> NewViewState();

// Starts the view on the terminal at inFd/outFd with terminal type term
// (nullptr: $TERM). Returns false, leaving the terminal untouched, when the
// terminal cannot be driven. Registers the view with the door's waits.
bool ViewStart(int inFd, int outFd, const char* term);
// Puts the terminal back as it was; idempotent.
void ViewStop();
// The same with async-signal-safe calls only (modes and full-screen exit).
void ViewRestoreFromSignal();
// Whether the terminal shows colours (decided at start).
bool ViewHasColours();
void ViewBell();
void ViewSuspend();
void ViewResume();
// Draws what changed now (the waits do this on their own); with full set,
// every cell is sent again as after a resize.
void ViewDraw(bool full);

}  // namespace console

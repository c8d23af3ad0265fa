// The stand-in's state, all of it: one Machine owns a record per room of the
// stand-in and binds each one while it lives, so the code of a room reaches
// its own record through one accessor (console::Console(), ...) and no room
// includes the rooms above it. main builds one for the program's life; every
// test builds a fresh one, whose construction is the program-start state.
// Records are built in the rooms' order (host first) and taken down in the
// reverse, so a record's end may still use the rooms below it.
#pragma once

#include "attach/attach_state.h"
#include "console/console_state.h"
#include "host/host_state.h"
#include "pc/pc_state.h"

class Machine {
 public:
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Each binding comes before its record, so the record is in use while it is
  // built and while it is taken down.
 private:
  host::HostInUse hostInUse_{host};

 public:
  host::HostState host;

 private:
  pc::PcInUse pcInUse_{pc};

 public:
  pc::PcState pc;

 private:
  console::ConsoleInUse consoleInUse_{console};

 public:
  console::ConsoleState console;

 private:
  attach::AttachInUse attachInUse_{attach};

 public:
  attach::AttachState attach;
};

// The drop-file readers and the one table of drop-file types. ReadDoorConfig
// calls exactly one reader, with the session record's dropPath ending in a backslash;
// each fills the caller fields of the session record (comPort, baudRate, userName,
// securityLevel, timeLimit, ansiEnabled, and where the file gives them the
// board's name, the node number, a handed-over line, the screen size and the
// character set) or ends the program
// through FailStartup. Every failure names the file it tried: the drop path
// upper-cased and the type's name, or the --drop path exactly as given when it
// named the file itself; the name alone (no directory) when the standard
// streams that show the failure may be the caller's.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace door {

void ReadDoorSys();    // DOOR.SYS, BBS type GAP
void ReadDorinfo();    // DORINFO1.DEF (DORINFO<node>.DEF), RBBS
void ReadCallinfo();   // CALLINFO.BBS, WC
void ReadSfdoors();    // SFDOORS.DAT, SF
void ReadPcboard();    // PCBOARD.SYS with the board's USERS file, PCB
void ReadChainTxt();   // CHAIN.TXT, WWIV
void ReadTribbsSys();  // TRIBBS.SYS, TRIBBS
void ReadDoor32Sys();  // DOOR32.SYS, DOOR32
void ReadBbsdevDrp();  // BBSDEV.DRP, BBSDEV

// The wording of a failed read: before the file's name, and after it.
struct ReadFailureText {
  std::string_view before;
  std::string_view after;
};

struct DropFileType {
  std::string_view keyword;   // configuration line 1, compared upper-cased
  std::string_view fileName;  // as messages show it
  std::string_view testName;  // tested for existence
  std::string_view openName;  // opened for reading
  ReadFailureText readFailure;
  void (*reader)();
  std::string_view fuzzFormat;  // the fuzz target is drop_<fuzzFormat>
};

// Every drop-file type, in the order configuration line 1 is compared.
std::span<const DropFileType> DropFileTypes();

// The port of a "COMn" line: its fourth byte as a number, 0 (no port) when the
// line is shorter or that byte is not a digit.
std::int16_t PortFromComText(const text::Text& line);

// The RBBS file names for a node, in the order they are looked for (each
// without regard to case): DORINFO<node>.DEF; for node 10 DORINFO0.DEF and
// from node 11 the letter form ENiGMA writes (DORINFOA.DEF for 11 ...
// DORINFOZ.DEF for 36); then for nodes 10 to 35 the letter form older boards
// write (DORINFOA.DEF for 10 ... DORINFOZ.DEF for 35). Node 0 or 1:
// DORINFO1.DEF alone. Upper case.
std::vector<text::Text> DorinfoNamesForNode(int node);

}  // namespace door

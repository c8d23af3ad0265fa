// The seven drop-file readers. ReadDoorConfig calls exactly one, with
// doorSession.dropPath ending in a backslash; each fills the six caller fields
// of doorSession (comPort, baudRate, userName, securityLevel, timeLimit,
// ansiEnabled) or ends the program through FailStartup.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace door {

void ReadDoorSys();    // DOOR.SYS, BBS type GAP
void ReadDorinfo();    // DORINFO1.DEF, RBBS
void ReadCallinfo();   // CALLINFO.BBS, WC
void ReadSfdoors();    // SFDOORS.DAT, SF
void ReadPcboard();    // PCBOARD.SYS with the board's USERS file, PCB
void ReadChainTxt();   // CHAIN.TXT, WWIV
void ReadTribbsSys();  // TRIBBS.SYS, TRIBBS

// The port of a "COMn" line: its fourth byte as a number, 0 (no port) when the
// line is shorter or that byte is not a digit.
std::int16_t PortFromComText(const text::Text& line);

}  // namespace door

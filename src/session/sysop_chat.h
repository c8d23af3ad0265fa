// The sysop's chat with the caller. It owns chatActive, which is set while the
// chat runs so that the chat key starts no second chat.
#pragma once

namespace session {

extern bool chatActive;

void SysopChat();

}  // namespace session

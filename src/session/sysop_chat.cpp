#include "session/sysop_chat.h"

namespace session {

bool chatActive = false;

// Returns at once until the chat lands.
void SysopChat() {}

}  // namespace session

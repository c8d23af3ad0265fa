// Descriptors 0 to 2 closed when the program starts would be the first ones a
// later open is given: the caller's line or a file would land there, and the
// door's reports on standard error would go into it. main fills them first.
#pragma once

namespace host {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null.
void OpenClosedStandardDescriptors();

}  // namespace host

// Host diagnostics about DOS paths: which host file a DOS path was taken to
// mean and which setting maps its drive, so a sysop who meets "not found"
// learns what to change; and a DOS error number in words. No state.
#pragma once

#include <string>
#include <string_view>

namespace host {

// "/bbs/TRIBBS/TRIBBS.SYS (C: is GANVIX_DRIVE_C=/bbs)": the host file the
// path names, with "(C: is /, as GANVIX_DRIVE_C is not set)" without the
// setting and nothing in brackets for a path without a drive letter. A
// relative path is shown from the current directory. When something other
// than a regular file stands there, it says what: "/bbs/GANVIX.CFG, a FIFO,
// not a regular file".
std::string HostPathNote(std::string_view dosPath);

// "file not found", "access denied", ... ("DOS error N" for a number without
// words of its own).
std::string DosErrorText(int dosError);

}  // namespace host

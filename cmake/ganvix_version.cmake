# Writes OUTPUT, a header with the version and, when SOURCE_DIR is a git
# checkout and git is at hand, the commit it was built from ("-dirty" when the
# tracked files differ from it). Run at every build; the file is rewritten only
# when its text changes, so nothing rebuilds for nothing.
set(commit "")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12 --match=no-tags
    OUTPUT_VARIABLE commit
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  endif()
endif()
set(text "// Made by cmake/ganvix_version.cmake at build time.
#pragma once
#define GANVIX_VERSION \"${VERSION}\"
#define GANVIX_COMMIT \"${commit}\"
#define GANVIX_DOC_DIR \"${DOC_DIR}\"
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()

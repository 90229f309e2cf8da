# cmake -D SOURCE_DIR=... -D OUTPUT=... -P write_build_commit.cmake
# Writes OUTPUT, defining DECAYCHAIN_BUILD_COMMIT as the source tree's commit (abbreviated,
# "-dirty" when files differ from it), or "unknown" when the tree is no git checkout (a
# source archive) or git is missing. OUTPUT is left untouched when its text would not change.
set(commit unknown)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  RESULT_VARIABLE status OUTPUT_VARIABLE head ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    set(commit ${head})
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain
                            --untracked-files=no
                    RESULT_VARIABLE status OUTPUT_VARIABLE changes ERROR_QUIET)
    if(NOT status EQUAL 0 OR NOT changes STREQUAL "")
      string(APPEND commit -dirty)
    endif()
  endif()
endif()
set(text "// Generated at build time by build_info/write_build_commit.cmake.\n#define DECAYCHAIN_BUILD_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()

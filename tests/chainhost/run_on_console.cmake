# A Windows program run with its stdout and stderr on a console: Wine, given a terminal (a
# pseudo-terminal from `script`), gives the program a console and shows on the terminal, in
# UTF-8, the characters the console holds. Text written to it as UTF-8 bytes shows as "Ã©";
# written as UTF-16, as "é". The program must show EXPECTED (UTF-8) in one piece.
# EMULATOR is the build's (run-under-wine.sh ARCH PREFIX), run once first with PREPARE as the
# arguments so that the Wine prefix is ready; it writes the program's output to files, so the
# run on the terminal starts wine itself.
# cmake -DPROGRAM=... "-DARGUMENTS=a;b" "-DPREPARE=--version" -DEXPECTED=... -DEMULATOR=...
#       -DSCRIPT=... -P this
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${PREPARE} TIMEOUT 600 OUTPUT_QUIET ERROR_QUIET)
list(GET EMULATOR 1 arch)
list(GET EMULATOR 2 prefix)
set(command "WINEPREFIX='${prefix}' WINEARCH=${arch} WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='")
string(APPEND command " DISPLAY= WAYLAND_DISPLAY= wine")
foreach(word IN LISTS PROGRAM ARGUMENTS)
  string(REPLACE "'" "'\\''" word "${word}")
  string(APPEND command " '${word}'")
endforeach()
execute_process(COMMAND ${SCRIPT} -q -e -c "${command}" /dev/null TIMEOUT 120
                RESULT_VARIABLE status OUTPUT_VARIABLE shown ERROR_VARIABLE err)
# The terminal is drawn with cursor moves: one column to the right is a space there.
string(ASCII 27 _escape)
string(REGEX REPLACE "${_escape}\\[1C" " " shown "${shown}")
string(REGEX REPLACE "${_escape}\\[[0-9;?]*[A-Za-z]" "" shown "${shown}")
string(REPLACE "\r" "" shown "${shown}")
string(REGEX REPLACE "\n+" "\n" shown "${shown}")
string(ASCII 195 131 _mojibake_lead)  # "Ã" in UTF-8: the first byte of "é" taken as Latin-1
string(FIND "${shown}" "${EXPECTED}" at)
string(FIND "${shown}" "${_mojibake_lead}" garbled)
if(at EQUAL -1 OR NOT garbled EQUAL -1)
  message(FATAL_ERROR "the console did not show '${EXPECTED}' (status ${status}); it showed:\n"
                      "${shown}${err}")
endif()

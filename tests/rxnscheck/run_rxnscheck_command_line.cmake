# Command lines rxnscheck must refuse before it runs a check: exit status 2 and a message
# that names the option. CASES is a list of "ARGUMENTS|MESSAGE REGEX" entries, the arguments
# separated by spaces, each run on PLUGIN.
include(${CMAKE_CURRENT_LIST_DIR}/rxnscheck_command.cmake)
foreach(case IN LISTS CASES)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 arguments)
  list(GET parts 1 expected)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  run_rxnscheck(status out err ${PLUGIN} --model fixed --check result ${arguments})
  if(NOT status EQUAL 2 OR NOT err MATCHES "${expected}" OR out MATCHES "(PASS|FAIL) result")
    message(FATAL_ERROR "rxnscheck ${arguments}: status ${status}, expected 2 and '${expected}' "
                        "before any check ran; it said:\n${out}${err}")
  endif()
endforeach()

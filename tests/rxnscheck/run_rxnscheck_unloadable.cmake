# rxnscheck on a copy of PLUGIN alone in the folder WORK, which it cannot load: exit status 2,
# no check run, and MESSAGE (a regex) on stderr.
include(${CMAKE_CURRENT_LIST_DIR}/rxnscheck_command.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${PLUGIN} NAME)
file(COPY_FILE ${PLUGIN} ${WORK}/${name})
run_rxnscheck(status out err ${WORK}/${name} --model fixed)
message(STATUS "${out}${err}")
if(NOT status EQUAL 2 OR NOT err MATCHES "${MESSAGE}" OR out MATCHES "(PASS|FAIL|WARN) ")
  message(FATAL_ERROR "expected status 2 and '${MESSAGE}' before any check ran, got ${status}")
endif()

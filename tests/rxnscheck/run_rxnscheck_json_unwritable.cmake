# A JSON report that cannot take its place (the name is a folder) is refused with status 2 and
# a message naming it, and leaves nothing behind: no report, no half-written temporary.
# cmake -DRXNSCHECK=... -DPLUGIN=... -DSCRATCH=... [-DEMULATOR=...] -P this
include(${CMAKE_CURRENT_LIST_DIR}/rxnscheck_command.cmake)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/report.json)
run_rxnscheck(status out err IN ${SCRATCH} ${PLUGIN} --model fixed --check result --json report.json)
file(GLOB left RELATIVE ${SCRATCH} ${SCRATCH}/*)
if(NOT status EQUAL 2 OR NOT err MATCHES "cannot write the JSON report report\\.json"
   OR NOT left STREQUAL "report.json")
  message(FATAL_ERROR "status ${status} (expected 2), left ${left} (expected report.json alone); "
                      "it said:\n${out}${err}")
endif()

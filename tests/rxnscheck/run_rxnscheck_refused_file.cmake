# A plug-in file rxnscheck cannot load is refused at once with status 2 and what the file is,
# never a wait: PLUGIN is the file, or with -DFIFO=ON a FIFO made at that path.
# cmake -DRXNSCHECK=... -DPLUGIN=... -DEXPECTED=<regex> [-DFIFO=ON] [-DEMULATOR=...] -P this
include(${CMAKE_CURRENT_LIST_DIR}/rxnscheck_command.cmake)
if(FIFO)
  get_filename_component(folder ${PLUGIN} DIRECTORY)
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND mkfifo ${PLUGIN} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "mkfifo ${PLUGIN} failed: ${made}")
  endif()
endif()
run_rxnscheck(status out err TIMEOUT 60 ${PLUGIN} --model fixed)
if(NOT status EQUAL 2 OR NOT err MATCHES "${EXPECTED}" OR err MATCHES "%[0-9]")
  message(FATAL_ERROR "rxnscheck ${PLUGIN}: status ${status}, expected 2 and '${EXPECTED}'; "
                      "it said:\n${out}${err}")
endif()

# A plug-in file rxnscheck cannot load is refused at once with status 2 and what the file is,
# never a wait: PLUGIN is the file, or with -DFIFO=ON a FIFO made at that path.
# cmake -DRXNSCHECK=... -DPLUGIN=... -DEXPECTED=<regex> [-DFIFO=ON] [-DEMULATOR=...] -P this
if(FIFO)
  get_filename_component(folder ${PLUGIN} DIRECTORY)
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND mkfifo ${PLUGIN} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "mkfifo ${PLUGIN} failed: ${made}")
  endif()
endif()
set(command ${RXNSCHECK} ${PLUGIN} --model fixed)
if(EMULATOR)
  list(PREPEND command ${EMULATOR})
endif()
execute_process(COMMAND ${command} TIMEOUT 60
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "${EXPECTED}" OR err MATCHES "%[0-9]")
  message(FATAL_ERROR "rxnscheck ${PLUGIN}: status ${status}, expected 2 and '${EXPECTED}'; "
                      "it said:\n${out}${err}")
endif()

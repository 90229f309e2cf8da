# Included by the run_rxnscheck*.cmake scripts: how they start rxnscheck (RXNSCHECK, under
# EMULATOR when there is one: Wine, for a Windows build).

# rxnscheck_command(<var> ARGS...): the command line that runs rxnscheck with ARGS.
function(rxnscheck_command out)
  set(command ${RXNSCHECK} ${ARGN})
  if(EMULATOR)
    list(PREPEND command ${EMULATOR})
  endif()
  set(${out} ${command} PARENT_SCOPE)
endfunction()

# run_rxnscheck(<status> <stdout> <stderr> [IN <folder>] [TIMEOUT <seconds>] ARGS...): runs
# rxnscheck with ARGS, in <folder> if given, and sets the three variables; carriage returns
# are dropped from what it printed.
function(run_rxnscheck out_status out_text out_err)
  cmake_parse_arguments(PARSE_ARGV 3 RUN "" "IN;TIMEOUT" "")
  rxnscheck_command(command ${RUN_UNPARSED_ARGUMENTS})
  set(options "")
  if(RUN_IN)
    list(APPEND options WORKING_DIRECTORY ${RUN_IN})
  endif()
  if(RUN_TIMEOUT)
    list(APPEND options TIMEOUT ${RUN_TIMEOUT})
  endif()
  execute_process(COMMAND ${command} ${options}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  set(${out_status} "${status}" PARENT_SCOPE)
  set(${out_text} "${out}" PARENT_SCOPE)
  set(${out_err} "${err}" PARENT_SCOPE)
endfunction()

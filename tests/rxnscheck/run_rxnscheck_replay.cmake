# --replay-out and --replay: the first failing call of FAULTY written to a file, made again on
# FAULTY (the very rates and expected bits the check reported) and on the correct plug-in (the
# expected bits, exit status 0), for a fixed-model and a cell-model run; then malformed files
# refused with the line at fault.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

include(${CMAKE_CURRENT_LIST_DIR}/rxnscheck_command.cmake)

# The four bit patterns of "LABEL [0x... (...), ...]" in the first mismatch the check reported.
function(first_bits text label out)
  string(REGEX MATCH "${label} \\[0x[0-9A-F]+ \\([^)]*\\), 0x[0-9A-F]+ \\([^)]*\\), 0x[0-9A-F]+ \\([^)]*\\), 0x[0-9A-F]+ \\([^)]*\\)\\]" found "${text}")
  string(REGEX MATCHALL "0x[0-9A-F]+" bits "${found}")
  list(LENGTH bits count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "no '${label} [...]' of four rates in:\n${text}")
  endif()
  set(${out} ${bits} PARENT_SCOPE)
endfunction()

foreach(model fixed cell)
  if(model STREQUAL "fixed")
    set(correct ${CORRECT})
  else()
    set(correct ${CELL_CORRECT})
  endif()
  set(replay ${WORK}/${model}.replay)
  run_rxnscheck(status out err ${FAULTY} --model ${model} --check ranges --seed 7 --replay-out ${replay})
  message(STATUS "${out}${err}")
  file(GLOB temporaries ${WORK}/.${model}.replay.tmp-*)
  if(NOT status EQUAL 1 OR NOT EXISTS ${replay} OR EXISTS ${replay}.partial OR temporaries)
    message(FATAL_ERROR "${model}: expected status 1 and the replay file whole, got ${status}")
  endif()
  if(NOT out MATCHES "rxnscheck: inputs drawn with --seed 7\n" OR NOT out MATCHES "the first failing call is in")
    message(FATAL_ERROR "${model}: the seed or the replay file is not named")
  endif()
  first_bits("${out}" "got" got)
  first_bits("${out}" "expected" expected)

  # The faulty plug-in again: the rates the check saw, next to the law's bits.
  run_rxnscheck(status text err ${FAULTY} --replay ${replay})
  message(STATUS "${text}${err}")
  if(NOT status EQUAL 1 OR NOT text MATCHES ": differs\n")
    message(FATAL_ERROR "${model}: replaying on the faulty plug-in: status ${status}, expected 1 and a rate that differs")
  endif()
  foreach(n RANGE 3)
    math(EXPR species "${n} + 1")
    list(GET got ${n} g)
    list(GET expected ${n} e)
    if(NOT text MATCHES "rates\\(${species}\\) [^ ]+ ${g} \\([^)]*\\), expected [^ ]+ ${e} ")
      message(FATAL_ERROR "${model}: rates(${species}) replayed is not ${g}, expected ${e}")
    endif()
  endforeach()

  # The correct plug-in gives the expected bits on the same call.
  run_rxnscheck(status text err ${correct} --replay ${replay})
  if(NOT status EQUAL 0 OR text MATCHES "differs")
    message(FATAL_ERROR "${model}: replaying on the correct plug-in: status ${status}\n${text}${err}")
  endif()
endforeach()

# Malformed files: exit status 2, the file and the line named.
file(STRINGS ${WORK}/fixed.replay lines)
list(LENGTH lines line_count)
math(EXPR after_last "${line_count} + 1")
set(cases
    "1|rxnscheck replay 2|line 1: not a replay file"
    "5|amounts 0x1.0p+0 0x1.0p+0 0x1.0p+0|line 5: 'amounts' takes 4 values, found 3"
    "5|amounts 0x1.0p+0 0x1.zzp+0 0x1.0p+0 0x1.0p+0|line 5: '0x1.zzp\\+0' is not a double"
    "6|divisors 1.5 0x1.0p+0 0x1.0p+0 0x1.0p+0|line 6: '1.5' is not a double"
    "7|cell 1 2|line 7: 'cell' takes 3 values or null"
    "11|host_arg_1 99999999999|line 11: 99999999999 is out of range"
    "11|host_arg_1 +5|line 11: '\\+5' is not a whole number"
    "${after_last}|extra|line ${after_last}: more lines after the last argument"
    "3|model  fixed|line 3: an empty word")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 at)
  list(GET parts 1 replacement)
  list(GET parts 2 message)
  set(edited ${lines})
  math(EXPR index "${at} - 1")
  if(at GREATER line_count)
    list(APPEND edited "${replacement}")
  else()
    list(REMOVE_AT edited ${index})
    list(INSERT edited ${index} "${replacement}")
  endif()
  list(JOIN edited "\n" text)
  file(WRITE ${WORK}/bad.replay "${text}\n")
  run_rxnscheck(status out err ${CORRECT} --replay ${WORK}/bad.replay)
  if(NOT status EQUAL 2 OR NOT err MATCHES "bad\\.replay ${message}" OR out MATCHES "returned")
    message(FATAL_ERROR "'${replacement}' at line ${at}: status ${status}, expected 2 and '${message}' before any call:\n${out}${err}")
  endif()
endforeach()
# A file cut short.
list(SUBLIST lines 0 9 cut)
list(JOIN cut "\n" text)
file(WRITE ${WORK}/bad.replay "${text}\n")
run_rxnscheck(status out err ${CORRECT} --replay ${WORK}/bad.replay)
if(NOT status EQUAL 2 OR NOT err MATCHES "bad\\.replay line 10: the file ends before the line 'cell_values")
  message(FATAL_ERROR "a file cut short: status ${status}:\n${out}${err}")
endif()

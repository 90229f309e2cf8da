# The files rxnscheck leaves for a user (the JSON report, --write-rates, --replay-out) are
# whole, and rxnscheck touches no name but theirs: beside each target, under the target's name
# plus ".partial", lies what another program owns (a symbolic link to a file of its own where
# there are links, else a folder with a file in it); the run must write its file whole, leave
# that name and what it leads to as they were, and no temporary behind. Then two
# --write-rates runs at once, to one file: both succeed and the file is whole.
# cmake -DRXNSCHECK=... -DEMULATOR=... -DWORK=... -DPLUGINS=fixedchain;faulty -DSYMLINKS=ON|OFF
#       -P run_rxnscheck_whole_files.cmake
cmake_minimum_required(VERSION 3.20)  # quoted words are words, never variables
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(plugin IN LISTS PLUGINS)
  file(COPY ${plugin} DESTINATION ${WORK})
endforeach()
list(GET PLUGINS 0 fixedchain)
list(GET PLUGINS 1 faulty)
get_filename_component(fixedchain ${fixedchain} NAME)
get_filename_component(faulty ${faulty} NAME)

include(${CMAKE_CURRENT_LIST_DIR}/rxnscheck_command.cmake)
function(rxnscheck expected_status)
  run_rxnscheck(status out err IN ${WORK} ${ARGN})
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "rxnscheck ${ARGN}: status ${status}, expected ${expected_status}:\n${out}${err}")
  endif()
endfunction()

# Lays out what another program owns beside TARGET.
function(occupy target)
  if(SYMLINKS)
    file(WRITE ${WORK}/${target}.theirs "their file\n")
    file(CREATE_LINK ${target}.theirs ${WORK}/${target}.partial SYMBOLIC)
  else()
    file(WRITE ${WORK}/${target}.partial/theirs "their file\n")
  endif()
endfunction()

# TARGET is a file (not a link) that begins with HEAD, and nothing beside it was touched.
function(require_whole target head)
  if(IS_SYMLINK ${WORK}/${target} OR IS_DIRECTORY ${WORK}/${target} OR NOT EXISTS ${WORK}/${target})
    message(FATAL_ERROR "${target} is not a file of its own")
  endif()
  file(READ ${WORK}/${target} text)
  string(FIND "${text}" "${head}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${target} does not begin with '${head}':\n${text}")
  endif()
  if(SYMLINKS)
    file(READ ${WORK}/${target}.theirs theirs)
    set(link "")
    if(IS_SYMLINK ${WORK}/${target}.partial)
      file(READ_SYMLINK ${WORK}/${target}.partial link)
    endif()
    if(NOT theirs STREQUAL "their file\n" OR NOT link STREQUAL "${target}.theirs")
      message(FATAL_ERROR "the link ${target}.partial or the file it leads to was touched")
    endif()
  else()
    file(READ ${WORK}/${target}.partial/theirs theirs)
    file(GLOB inside RELATIVE ${WORK}/${target}.partial ${WORK}/${target}.partial/*)
    if(NOT theirs STREQUAL "their file\n" OR NOT inside STREQUAL "theirs")
      message(FATAL_ERROR "the folder ${target}.partial was touched: ${inside}")
    endif()
  endif()
  file(GLOB left RELATIVE ${WORK} ${WORK}/.${target}*)
  if(left)
    message(FATAL_ERROR "temporaries left behind: ${left}")
  endif()
endfunction()

occupy(report.json)
rxnscheck(0 ${fixedchain} --model fixed --check exports --json report.json)
require_whole(report.json "{")
file(READ ${WORK}/report.json report)
string(JSON checks ERROR_VARIABLE json_error GET "${report}" summary checks)
if(json_error OR NOT checks EQUAL 1)
  message(FATAL_ERROR "report.json is not the whole report: ${json_error}")
endif()

occupy(fixed.rates)
rxnscheck(0 ${fixedchain} --model fixed --write-rates fixed.rates)
require_whole(fixed.rates "rxnscheck rates 1\n")

occupy(first.replay)
rxnscheck(1 ${faulty} --model fixed --check ranges --seed 7 --replay-out first.replay)
require_whole(first.replay "rxnscheck replay")

# A file that cannot take the target's place (a folder is there) is refused, its temporary
# removed and the folder left as it was.
file(WRITE ${WORK}/taken.rates/theirs "their file\n")
run_rxnscheck(status out err IN ${WORK} ${fixedchain} --model fixed --write-rates taken.rates)
file(GLOB left RELATIVE ${WORK} ${WORK}/.taken.rates*)
file(GLOB inside RELATIVE ${WORK}/taken.rates ${WORK}/taken.rates/*)
if(NOT status EQUAL 2 OR NOT err MATCHES "cannot write taken\\.rates: ." OR left
   OR NOT inside STREQUAL "theirs")
  message(FATAL_ERROR "a target that is a folder: status ${status} (expected 2), left ${left}, "
                      "the folder holds ${inside}:\n${out}${err}")
endif()

# Two writers of one file at once (started by the shell: the test runs on the build machine).
rxnscheck_command(command ${fixedchain} --model fixed --write-rates both.rates)
execute_process(COMMAND sh -c "\"$@\" & \"$@\"; second=$?; wait $!; echo $? $second" sh ${command}
                WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCH "[0-9]+ [0-9]+\n$" statuses "${out}")
file(READ ${WORK}/fixed.rates alone)
file(READ ${WORK}/both.rates both)
file(GLOB left RELATIVE ${WORK} ${WORK}/.both.rates* ${WORK}/both.rates.*)
if(NOT statuses STREQUAL "0 0\n" OR NOT both STREQUAL alone OR left)
  string(SUBSTRING "${both}" 0 200 both)
  message(FATAL_ERROR "two writers at once: statuses ${statuses} (expected 0 0), left ${left}, "
                      "the file begins ${both}\n(expected what one writer alone writes):\n${out}${err}")
endif()

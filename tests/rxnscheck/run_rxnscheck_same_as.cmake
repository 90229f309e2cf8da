# rxnscheck --same-as and --write-rates, run in WORK on copies of the plug-ins named by file
# name (so that under Wine a Windows program is given Windows names):
#   - fixedchain and cellchain give every bit of the committed rates files, which the Linux
#     build wrote, run on the calls those files hold: the same on native, win32 and win64
#     builds (whose own generated calls may differ: the C library's fma, which picks some of
#     them, is another there);
#   - ONE_BIT (fixedchain but for one bit of one rate in one call) differs from fixedchain in
#     exactly that call, named with both results, whether fixedchain is the plug-in itself or
#     the file it wrote; exit status 1;
#   - a rates file of another model, one cut off or garbled, or one that cannot be written: exit status 2,
#     a message saying what was wrong, no file left half-written.
# cmake -DRXNSCHECK=... -DEMULATOR=... -DWORK=... -DRATES=<committed folder> -DNATIVE=ON|OFF
#       -DPLUGINS=fixedchain;cellchain;one_bit (their files) -P run_rxnscheck_same_as.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(plugin IN LISTS PLUGINS)
  file(COPY ${plugin} DESTINATION ${WORK})
endforeach()
file(COPY ${RATES}/fixedchain.rates ${RATES}/cellchain.rates DESTINATION ${WORK})
list(GET PLUGINS 0 fixedchain)
list(GET PLUGINS 1 cellchain)
list(GET PLUGINS 2 one_bit)
get_filename_component(fixedchain ${fixedchain} NAME)
get_filename_component(cellchain ${cellchain} NAME)
get_filename_component(one_bit ${one_bit} NAME)
set(regenerate "if rxnscheck's generated calls changed on purpose, write the committed files again "
               "with a native build: rxnscheck fixedchain.so --model fixed --write-rates ${RATES}/fixedchain.rates "
               "(and cellchain.so --model cell)")

# rxnscheck(<status> <stdout regex> <stderr regex> ARGS...): rxnscheck exits with <status> and
# prints what the two expressions match.
include(${CMAKE_CURRENT_LIST_DIR}/rxnscheck_command.cmake)
function(rxnscheck status out_regex err_regex)
  run_rxnscheck(actual out err IN ${WORK} ${ARGN})
  if(NOT actual STREQUAL status OR NOT out MATCHES "${out_regex}" OR NOT err MATCHES "${err_regex}")
    string(JOIN " " shown ${ARGN})
    message(FATAL_ERROR "rxnscheck ${shown}: exit status ${actual}, expected ${status}; stdout:\n${out}\n"
                        "stderr:\n${err}\nexpected stdout to match: ${out_regex}\n"
                        "and stderr: ${err_regex}")
  endif()
  message(STATUS "ok: rxnscheck ${ARGN}: ${out}${err}")
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Identical on every platform.
rxnscheck(0 "^PASS same-as: all 1366 calls give the same bits as fixedchain.rates" "^$"
          ${fixedchain} --model fixed --same-as fixedchain.rates)
rxnscheck(0 "^PASS same-as: all 1390 calls give the same bits as cellchain.rates" "^$"
          ${cellchain} --model cell --same-as cellchain.rates)
rxnscheck(0 "^PASS same-as: all 1390 calls give the same bits as ${cellchain}" "^$"
          ${cellchain} --model cell --same-as ${cellchain})

# One bit of one call, plug-in against plug-in and against the file this build writes.
set(bits_of_1_to_4 "amounts \\[0x3FF0000000000000 \\(1\\), 0x4000000000000000 \\(2\\), 0x4008000000000000 \\(3\\), 0x4010000000000000 \\(4\\)\\]")
set(one_call "^FAIL same-as: 1 of 1366 calls give other bits than REFERENCE\n  special divisors: ${bits_of_1_to_4}, divisors \\[0x400E000000000000 \\(3.75\\)[^\n]*\n    ${one_bit}: returned 0, rates \\[[^\n]*, (0x[0-9A-F]+) [^\n]*\\]\n    REFERENCE: returned 0, rates \\[[^\n]*, (0x[0-9A-F]+) [^\n]*\\]\n$")
string(REPLACE "REFERENCE" "${fixedchain}" against_plugin "${one_call}")
string(REPLACE "REFERENCE" "written.rates" against_file "${one_call}")
rxnscheck(1 "${against_plugin}" "^$" ${one_bit} --model fixed --same-as ${fixedchain})
rxnscheck(0 "written to written.rates" "^$" ${fixedchain} --model fixed --write-rates written.rates)
file(GLOB temporaries ${WORK}/.written.rates.tmp-*)
if(EXISTS ${WORK}/written.rates.partial OR temporaries)
  message(FATAL_ERROR "--write-rates left a temporary behind: ${temporaries}")
endif()
rxnscheck(1 "${against_file}" "^$" ${one_bit} --model fixed --same-as written.rates)
# The two rates differ in the lowest bit alone.
string(REGEX MATCH "${against_file}" matched "${out}")
set(ours ${CMAKE_MATCH_1})
set(theirs ${CMAKE_MATCH_2})
string(SUBSTRING ${ours} 0 17 high_ours)
string(SUBSTRING ${theirs} 0 17 high_theirs)
string(SUBSTRING ${ours} 17 1 low_ours)
string(SUBSTRING ${theirs} 17 1 low_theirs)
math(EXPR low_bits "(0x${low_ours} ^ 0x${low_theirs})")
if(NOT high_ours STREQUAL high_theirs OR NOT low_bits EQUAL 1)
  message(FATAL_ERROR "the differing rates ${ours} and ${theirs} are not one bit apart")
endif()
# What the Linux build writes is the committed file but for the plug-in's name.
if(NATIVE)
  file(STRINGS ${WORK}/written.rates written)
  file(STRINGS ${WORK}/fixedchain.rates committed)
  list(REMOVE_AT written 2)
  list(REMOVE_AT committed 2)
  if(NOT written STREQUAL committed)
    message(FATAL_ERROR "--write-rates wrote other calls or rates than the committed fixedchain.rates: ${regenerate}")
  endif()
endif()

# Refusals: exit status 2, saying why.
rxnscheck(2 "^$" "fixedchain.rates holds rates for --model fixed, not any"
          ${fixedchain} --model any --same-as fixedchain.rates)
file(STRINGS ${WORK}/fixedchain.rates lines)
list(SUBLIST lines 0 100 lines)
list(JOIN lines "\n" cut)
file(WRITE ${WORK}/cut.rates "${cut}\n")
rxnscheck(2 "^$" "cut.rates holds 96 calls, not the 1366 its header says \\(is it cut off\\?\\)"
          ${fixedchain} --model fixed --same-as cut.rates)
file(WRITE ${WORK}/garbled.rates "rxnscheck rates 1\nmodel fixed\nplugin x\ncalls 1\n2 4 1 0 0 0 0 0 0 0 0 0 0 0 0\n")
rxnscheck(2 "^$" "garbled.rates line 5: expected a cell, four amounts, four divisors, RXNS's result, four rates"
          ${fixedchain} --model fixed --same-as garbled.rates)
rxnscheck(2 "^$" "no_such_plugin[^\n]*: cannot be loaded"
          ${fixedchain} --model fixed --same-as no_such_plugin.so)
rxnscheck(2 "^$" "--same-as and --write-rates go one at a time"
          ${fixedchain} --model fixed --same-as fixedchain.rates --write-rates x.rates)
rxnscheck(2 "^$" "cannot write no_such_folder/x.rates"
          ${fixedchain} --model fixed --write-rates no_such_folder/x.rates)
file(GLOB left ${WORK}/no_such_folder*)
if(left)
  message(FATAL_ERROR "an unwritable --write-rates left ${left}")
endif()

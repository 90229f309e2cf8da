# Regenerates the reference vectors with their generator into a folder of its own and
# compares every file byte for byte with the committed ones: the committed files are exactly
# what the generator writes, so neither can drift from the other unseen.
# usage: cmake -DPYTHON=... -DGENERATOR=... -DCOMMITTED=DIR -DOUT=DIR -P regenerate_vectors.cmake
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${PYTHON}" "${GENERATOR}" "${OUT}" RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} exited with ${status}:\n${err}")
endif()

file(GLOB generated RELATIVE "${OUT}" "${OUT}/*")
file(GLOB committed RELATIVE "${COMMITTED}" "${COMMITTED}/*")
list(SORT generated)
list(SORT committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "the generator writes [${generated}], ${COMMITTED} holds [${committed}]")
endif()
if(NOT generated)
  message(FATAL_ERROR "the generator wrote nothing into ${OUT}")
endif()

foreach(name IN LISTS generated)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/${name}" "${COMMITTED}/${name}"
                  RESULT_VARIABLE differ)
  if(differ)
    # Name the first line that differs, so a reader knows where to look.
    file(STRINGS "${OUT}/${name}" new_lines)
    file(STRINGS "${COMMITTED}/${name}" old_lines)
    list(LENGTH new_lines new_count)
    list(LENGTH old_lines old_count)
    set(line 0)
    while(line LESS new_count AND line LESS old_count)
      list(GET new_lines ${line} new)
      list(GET old_lines ${line} old)
      if(NOT new STREQUAL old)
        break()
      endif()
      math(EXPR line "${line} + 1")
    endwhile()
    math(EXPR line_number "${line} + 1")
    message(FATAL_ERROR "${COMMITTED}/${name} is not what ${GENERATOR} writes: they differ from "
                        "line ${line_number} (${old_count} lines committed, ${new_count} generated); "
                        "regenerated file kept at ${OUT}/${name}")
  endif()
endforeach()
list(LENGTH generated count)
message(STATUS "${count} files regenerated, identical to ${COMMITTED}")
file(REMOVE_RECURSE "${OUT}")

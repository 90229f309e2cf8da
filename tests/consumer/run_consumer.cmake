# Installs the build tree into a scratch prefix, builds the consumer project against that prefix
# alone and runs it: the package must give the headers, and they must carry the build's version.
# cmake -D BUILD_DIR=... -D CONSUMER_DIR=... -D VERSION=... [-D PREFIX=...] -P run_consumer.cmake
set(scratch ${BUILD_DIR}/consumer-check)
file(REMOVE_RECURSE ${scratch})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()
# PREFIX: a prefix the build tree is installed in already (the installed_package fixture).
if(NOT PREFIX)
  set(PREFIX ${scratch}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${scratch}/build -D CMAKE_PREFIX_PATH=${PREFIX}
    -D CMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -D CMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${scratch}/build)
run(${scratch}/build/consumer)
set(expected "decaychain ${VERSION} (")
string(FIND "${output}" "${expected}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "the consumer printed '${output}', expected it to begin '${expected}'")
endif()
message(STATUS "ok: consumer built against the installed package printed ${output}")

# What a modeller does with an installed package (the build tree installed in PREFIX by the
# installed_package fixture): configures, builds and tests the project own_plugins/ against that prefix alone
# (natively, or for Windows with the toolchain file the package ships and its rxnscheck.exe
# under Wine): every plug-in's CTest test must pass. Then the fixed-law plug-in again with
# fused multiply-adds forced on, whose CTest test must fail with rxnscheck's FAIL line.
# cmake -D BUILD_DIR=... -D PREFIX=... -D PROJECT_DIR=... -D EXAMPLES_DIR=<installed, relative>
#       [-D TOOLCHAIN=i686-w64-mingw32|x86_64-w64-mingw32 -D WINE_PREFIX=...] -P run_own_plugins.cmake
set(scratch ${BUILD_DIR}/own-plugins-check)
file(REMOVE_RECURSE ${scratch})
string(TIMESTAMP started "%s")
function(run expect_status)
  string(TIMESTAMP before "%s")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(TIMESTAMP after "%s")
  math(EXPR seconds "${after} - ${before}")
  string(JOIN " " command ${ARGN})
  if((expect_status STREQUAL "0" AND NOT status EQUAL 0) OR (expect_status STREQUAL "fail" AND status EQUAL 0))
    message(FATAL_ERROR "${command} exited with ${status}, expected ${expect_status}:\n${output}")
  endif()
  message(STATUS "${seconds} s: ${command}")
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE config ${PREFIX}/decaychain-config.cmake)
get_filename_component(config_dir "${config}" DIRECTORY)
set(templates ${PREFIX}/${EXAMPLES_DIR}/own_plugin)
if(NOT EXISTS ${templates}/cpp/CMakeLists.txt OR NOT EXISTS ${templates}/fortran/CMakeLists.txt)
  message(FATAL_ERROR "the installed package holds no templates in ${templates}")
endif()
# As the README tells a user: the package by its prefix natively; for Windows, the toolchain
# file from the package and the package by its CMake folder (a cross toolchain finds packages
# only under its own root otherwise).
set(package -D CMAKE_PREFIX_PATH=${PREFIX})
if(TOOLCHAIN)
  set(package -D CMAKE_TOOLCHAIN_FILE=${config_dir}/toolchains/${TOOLCHAIN}.cmake
              -D decaychain_DIR=${config_dir} -D DECAYCHAIN_WINE_PREFIX=${WINE_PREFIX})
endif()
set(isolated -D CMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -D CMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
             -D CMAKE_BUILD_TYPE=Release)

run(0 ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${scratch}/build ${package} ${isolated}
    -D OWN_PLUGIN_TEMPLATES=${templates})
set(configured "${output}")
run(0 ${CMAKE_COMMAND} --build ${scratch}/build)
run(0 ${CMAKE_CTEST_COMMAND} --test-dir ${scratch}/build --output-on-failure -j 2)
set(tests branching_chain_rxnscheck fixed_law_rxnscheck)
if(NOT configured MATCHES "Fortran template skipped")
  list(APPEND tests branching_chain_f_rxnscheck fortran_same_as_cpp)
endif()
foreach(test IN LISTS tests)
  if(NOT output MATCHES "Test +#[0-9]+: ${test} [.]+ +Passed")
    message(FATAL_ERROR "the project's CTest did not pass ${test}:\n${output}")
  endif()
endforeach()
message(STATUS "ok: ${tests} passed")

# The user's version and description are in the file (fixed_law: 2.3.1, "Fixed law in C").
if(TOOLCHAIN)
  run(0 ${TOOLCHAIN}-windres -i ${scratch}/build/plugins/fixed_law.dll -O rc)
  set(expected "FILEVERSION 2, 3, 1, 0" "\"FileDescription\", \"Fixed law in C\"" "\"ProductVersion\", \"2.3.1\"")
else()
  run(0 readelf -n -W ${scratch}/build/plugins/fixed_law.so)
  set(expected "description data: 32 2e 33 2e 31 00" "description data: 46 69 78 65 64 20 6c 61 77 20 69 6e 20 43 00")
endif()
foreach(text IN LISTS expected)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "fixed_law's file does not carry ${text}:\n${output}")
  endif()
endforeach()

# The same plug-in with fused multiply-adds forced on: rxnscheck's FAIL line, and ctest fails.
run(0 ${CMAKE_COMMAND} -S ${PROJECT_DIR}/fixed_law -B ${scratch}/fma ${package} ${isolated} -D FORCE_FMA=ON)
run(0 ${CMAKE_COMMAND} --build ${scratch}/fma)
run(fail ${CMAKE_CTEST_COMMAND} --test-dir ${scratch}/fma --output-on-failure)
if(NOT output MATCHES "FAIL rate-law: rates differ from the rate law's bits")
  message(FATAL_ERROR "the FMA build's CTest failed without rxnscheck's FAIL rate-law line:\n${output}")
endif()

# A compiler the function cannot make bit-exact: refused when configured, saying why, unless
# the user acknowledges it (natively only: the decision does not depend on the platform).
if(NOT TOOLCHAIN)
  run(fail ${CMAKE_COMMAND} -S ${PROJECT_DIR}/unknown_compiler -B ${scratch}/unknown ${package} ${isolated})
  string(REGEX REPLACE "[ \n]+" " " output "${output}")  # CMake wraps its messages
  if(NOT output MATCHES "the C compiler is 'SomeVendor'" OR NOT output MATCHES "DECAYCHAIN_ACCEPT_UNKNOWN_COMPILER=ON")
    message(FATAL_ERROR "an unknown compiler was refused without saying why:\n${output}")
  endif()
  run(0 ${CMAKE_COMMAND} -S ${PROJECT_DIR}/unknown_compiler -B ${scratch}/unknown ${package} ${isolated}
      -D DECAYCHAIN_ACCEPT_UNKNOWN_COMPILER=ON)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  if(NOT output MATCHES "Built anyway \\(DECAYCHAIN_ACCEPT_UNKNOWN_COMPILER\\)")
    message(FATAL_ERROR "an acknowledged unknown compiler was accepted without a warning:\n${output}")
  endif()
  message(STATUS "ok: an unknown compiler is refused, and accepted with a warning when acknowledged")
endif()
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "ok: the FMA build fails its CTest with rxnscheck's FAIL rate-law (all in ${seconds} s)")

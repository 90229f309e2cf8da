# DECAYCHAIN_TIDY adds a `tidy` target: clang-tidy, with the checks of .clang-tidy, over every C
# and C++ file the build compiles, read from the compile commands the build writes. Nothing is
# compiled (the tidy preset builds only this target), so the check costs clang-tidy's own time.
option(DECAYCHAIN_TIDY "Add a tidy target that runs clang-tidy over every C and C++ file" OFF)
if(DECAYCHAIN_TIDY)
  set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
  find_program(DECAYCHAIN_RUN_CLANG_TIDY NAMES run-clang-tidy run-clang-tidy-14 REQUIRED)
  find_program(DECAYCHAIN_CLANG_TIDY NAMES clang-tidy clang-tidy-14 REQUIRED)
  # As many at once as this process may use processors (nproc heeds taskset; the script's
  # own count does not, and on two of many cores it would start one per core of the machine).
  execute_process(COMMAND nproc OUTPUT_VARIABLE _tidy_jobs OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _tidy_nproc_status)
  if(NOT _tidy_nproc_status EQUAL 0 OR NOT _tidy_jobs MATCHES "^[0-9]+$")
    cmake_host_system_information(RESULT _tidy_jobs QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  # Fortran files are in the compile commands too; clang-tidy reads C and C++ only.
  add_custom_target(tidy
    COMMAND ${DECAYCHAIN_RUN_CLANG_TIDY} -clang-tidy-binary ${DECAYCHAIN_CLANG_TIDY}
            -p ${PROJECT_BINARY_DIR} -j ${_tidy_jobs} -quiet "[.](c|cpp)$"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-tidy over every C and C++ file of the build"
    USES_TERMINAL
    VERBATIM)
endif()

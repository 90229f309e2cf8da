# DECAYCHAIN_TIDY adds a `tidy` target: clang-tidy, with the checks of .clang-tidy, over every C
# and C++ file the build compiles, read from the compile commands the build writes. Nothing is
# compiled (the tidy preset builds only this target), so the check costs clang-tidy's own time.
option(DECAYCHAIN_TIDY "Add a tidy target that runs clang-tidy over every C and C++ file" OFF)
if(DECAYCHAIN_TIDY)
  set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
  find_program(DECAYCHAIN_RUN_CLANG_TIDY NAMES run-clang-tidy run-clang-tidy-14 REQUIRED)
  find_program(DECAYCHAIN_CLANG_TIDY NAMES clang-tidy clang-tidy-14 REQUIRED)
  # Fortran files are in the compile commands too; clang-tidy reads C and C++ only.
  add_custom_target(tidy
    COMMAND ${DECAYCHAIN_RUN_CLANG_TIDY} -clang-tidy-binary ${DECAYCHAIN_CLANG_TIDY}
            -p ${PROJECT_BINARY_DIR} -quiet "[.](c|cpp)$"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-tidy over every C and C++ file of the build"
    USES_TERMINAL
    VERBATIM)
endif()

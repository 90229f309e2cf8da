# DECAYCHAIN_TIDY adds a `tidy` target: clang-tidy, with the checks of .clang-tidy, over every C
# and C++ file the build compiles, read from the compile commands the build writes. Nothing is
# compiled (the tidy preset builds only this target), so the check costs clang-tidy's own time.
#
# With CMAKE_UNITY_BUILD (the tidy preset) it reads each target's sources as the one file the
# unity build makes of them: the standard headers, CLI11's and JSON's are then read and walked
# once a target rather than once a file, which was most of its time. Every source is still
# checked, as a header of the source tree; the files the build writes (version notes) stay
# files of their own, read as the main file they were.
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
  # The findings shown are those in any file of the source tree, whether reached there or
  # through an include root of the build tree (a link to a source folder): a source read as
  # part of a unity file is a header to clang-tidy. Its expressions are POSIX ones.
  set(_tidy_source "${PROJECT_SOURCE_DIR}")
  set(_tidy_binary "${PROJECT_BINARY_DIR}")
  foreach(special IN ITEMS "\\" . + * ? ^ $ "(" ")" "[" "]" "{" "}" "|")
    string(REPLACE "${special}" "\\${special}" _tidy_source "${_tidy_source}")
    string(REPLACE "${special}" "\\${special}" _tidy_binary "${_tidy_binary}")
  endforeach()
  set(_tidy_headers "^(${_tidy_source}|${_tidy_binary}/include-roots)/")
  # Fortran files are in the compile commands too; clang-tidy reads C and C++ only (.cxx: a
  # unity file).
  add_custom_target(tidy
    COMMAND ${DECAYCHAIN_RUN_CLANG_TIDY} -clang-tidy-binary ${DECAYCHAIN_CLANG_TIDY}
            -p ${PROJECT_BINARY_DIR} -j ${_tidy_jobs} -quiet -header-filter=${_tidy_headers}
            "[.](c|cpp|cxx)$"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-tidy over every C and C++ file of the build"
    USES_TERMINAL
    VERBATIM)

  # Every target of `directory` and of the folders below it.
  function(_chain_tidy_targets directory out_var)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
      _chain_tidy_targets(${subdirectory} below)
      list(APPEND targets ${below})
    endforeach()
    set(${out_var} ${targets} PARENT_SCOPE)
  endfunction()

  # Run once every folder has made its targets. A unity file includes the sources by their
  # paths, which bugprone-suspicious-include would report in each unity file: that one line is
  # exempt, an include of a .cpp in a source is still reported. A written file (a version note)
  # is kept out of the unity file, so that clang-tidy reads it as its main file.
  function(_chain_tidy_unity_sources)
    _chain_tidy_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE
                   "// NOLINTNEXTLINE(bugprone-suspicious-include)")
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE written)
        if(written)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endfunction()
  if(CMAKE_UNITY_BUILD)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _chain_tidy_unity_sources)
  endif()
endif()

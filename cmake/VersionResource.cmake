# decaychain_add_version_resource(<target> DESCRIPTION "..." [VERSION x.y.z] [PRODUCT name]
#                                 [COMPANY "..."] [COPYRIGHT "..."]): puts a version into a
# built file, where a user can read it without running or loading the file.
#   Windows: a VERSIONINFO resource (what Explorer's Properties and GetFileVersionInfo show):
#            file and product version, product name, DESCRIPTION, copyright and company where
#            given, original file name.
#   ELF:     notes in section .note.decaychain.version, owner "decaychain": type 1 holds the
#            version text, type 2 the description. `readelf -n FILE` shows them. Data only:
#            no symbol, no code, no import.
# VERSION defaults to the project's, PRODUCT to the project's name; COMPANY and COPYRIGHT to
# DECAYCHAIN_COMPANY and DECAYCHAIN_COPYRIGHT where those are set (this project's own build
# sets them from LICENSE). Installed with the CMake package for decaychain_add_rxns_plugin().
include_guard(DIRECTORY)
set(_decaychain_version_templates ${CMAKE_CURRENT_LIST_DIR})

function(decaychain_add_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION;VERSION;PRODUCT;COMPANY;COPYRIGHT" "")
  set(where "decaychain_add_version_resource(${target})")
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "${where}: DESCRIPTION is required")
  endif()
  foreach(default VERSION:PROJECT_VERSION PRODUCT:PROJECT_NAME COMPANY:DECAYCHAIN_COMPANY
                  COPYRIGHT:DECAYCHAIN_COPYRIGHT)
    string(REPLACE ":" ";" pair ${default})
    list(GET pair 0 field)
    list(GET pair 1 variable)
    if(NOT DEFINED ARG_${field})
      set(ARG_${field} "${${variable}}")
    endif()
  endforeach()
  foreach(field DESCRIPTION PRODUCT COMPANY COPYRIGHT)
    if(ARG_${field} MATCHES "[\"\\\\\n\r]" OR ARG_${field} MATCHES "\\$<")
      message(FATAL_ERROR "${where}: ${field} must not hold quotes, backslashes, line breaks or "
                          "\"$<\": ${ARG_${field}}")
    endif()
  endforeach()
  if(NOT ARG_VERSION MATCHES "^([0-9]+)(\\.([0-9]+))?(\\.([0-9]+))?(\\.([0-9]+))?$")
    message(FATAL_ERROR "${where}: VERSION must be one to four numbers joined by dots "
                        "(such as 1.2.0), not '${ARG_VERSION}'")
  endif()
  set(VERSION "${ARG_VERSION}")
  set(VERSION_NUMBERS "${CMAKE_MATCH_1}")
  foreach(part 3 5 7)
    if("${CMAKE_MATCH_${part}}" STREQUAL "")
      string(APPEND VERSION_NUMBERS ",0")
    else()
      string(APPEND VERSION_NUMBERS ",${CMAKE_MATCH_${part}}")
    endif()
  endforeach()
  set(DESCRIPTION "${ARG_DESCRIPTION}")
  set(PRODUCT "${ARG_PRODUCT}")
  set(TARGET_NAME ${target})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
  if(WIN32)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(FILE_TYPE VFT_APP)
    else()
      set(FILE_TYPE VFT_DLL)
    endif()
    set(OPTIONAL_VALUES "")
    if(ARG_COMPANY)
      string(APPEND OPTIONAL_VALUES "      VALUE \"CompanyName\",      \"${ARG_COMPANY}\"\n")
    endif()
    if(ARG_COPYRIGHT)
      string(APPEND OPTIONAL_VALUES "      VALUE \"LegalCopyright\",   \"${ARG_COPYRIGHT}\"\n")
    endif()
    configure_file(${_decaychain_version_templates}/version_resource.rc.in ${generated}.rc.in @ONLY)
    # The original file name is the target's, known once generators run.
    file(GENERATE OUTPUT ${generated}.rc INPUT ${generated}.rc.in TARGET ${target})
    target_sources(${target} PRIVATE ${generated}.rc)
  elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    # The note is top-level assembly in a C or C++ file: a project of Fortran alone must
    # enable C as well.
    if(CMAKE_C_COMPILER_LOADED)
      set(note ${generated}_note.c)
    elseif(CMAKE_CXX_COMPILER_LOADED)
      set(note ${generated}_note.cpp)
    else()
      message(FATAL_ERROR "${where}: the ELF version note is compiled as C or C++; enable one "
                          "of them as well (project(... LANGUAGES C Fortran))")
    endif()
    configure_file(${_decaychain_version_templates}/version_note.c.in ${note} @ONLY)
    target_sources(${target} PRIVATE ${note})
  endif()
endfunction()

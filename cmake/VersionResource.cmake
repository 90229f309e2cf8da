# decaychain_add_version_resource(<target> DESCRIPTION "..."): puts the project's version into
# a built file, where a user can read it without running or loading the file.
#   Windows: a VERSIONINFO resource (what Explorer's Properties and GetFileVersionInfo show):
#            file and product version, product name, DESCRIPTION, copyright, original file name.
#   ELF:     a note in section .note.decaychain.version, owner "decaychain", type 1, whose
#            description is the version text: `readelf -n FILE` shows it. It is data only: no
#            symbol, no code, no import.
# The copyright line is LICENSE's own.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE DECAYCHAIN_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT DECAYCHAIN_COPYRIGHT)
  message(FATAL_ERROR "${PROJECT_SOURCE_DIR}/LICENSE has no line beginning \"Copyright \"")
endif()
set(_decaychain_version_templates ${CMAKE_CURRENT_LIST_DIR})

function(decaychain_add_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION" "")
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "decaychain_add_version_resource(${target}): DESCRIPTION is required")
  endif()
  if(ARG_DESCRIPTION MATCHES "[\"\\\\]")
    message(FATAL_ERROR "decaychain_add_version_resource(${target}): DESCRIPTION must not hold "
                        "quotes or backslashes")
  endif()
  set(DESCRIPTION "${ARG_DESCRIPTION}")
  set(TARGET_NAME ${target})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
  if(WIN32)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(FILE_TYPE VFT_APP)
    else()
      set(FILE_TYPE VFT_DLL)
    endif()
    configure_file(${_decaychain_version_templates}/version_resource.rc.in ${generated}.rc.in @ONLY)
    # The original file name is the target's, known once generators run.
    file(GENERATE OUTPUT ${generated}.rc INPUT ${generated}.rc.in TARGET ${target})
    target_sources(${target} PRIVATE ${generated}.rc)
  elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    configure_file(${_decaychain_version_templates}/version_note.c.in ${generated}_note.c @ONLY)
    target_sources(${target} PRIVATE ${generated}_note.c)
  endif()
endfunction()

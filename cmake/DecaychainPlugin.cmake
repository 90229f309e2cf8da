# decaychain_add_rxns_plugin(<name> SOURCES ... [DESCRIPTION "..."] [VERSION x.y.z]
#                            [MODEL fixed|cell|any]): a reaction-rate plug-in of the RXNS
# contract, built from C, C++ or Fortran sources the way decaychain builds its own:
#   - a loadable module <name>.so / <name>.dll (no prefix: hosts load it by path);
#   - RXNS its only export: an ELF version script, or on Windows a module-definition file
#     (RXNS @1 and _RXNS@60 @2, one address, on 32-bit Windows, where RXNS is __stdcall);
#   - bit-exact double arithmetic whatever flags the user configured (decaychain_bit_exact());
#   - nothing needed at run time beyond the system's C library: libgcc, libstdc++ and
#     libgfortran linked in;
#   - a VERSIONINFO resource (Windows) or ELF notes carrying VERSION and DESCRIPTION.
# VERSION defaults to the project's, DESCRIPTION to "<name> reaction-rate plug-in", MODEL to
# any. Where rxnscheck for the target platform is known (DECAYCHAIN_RXNSCHECK, which the
# installed package sets), a CTest test <name>_rxnscheck runs `rxnscheck <file> --model MODEL`.
# On 32-bit Windows every source is compiled with RXNS_STDCALL defined, for Fortran sources
# to declare the stdcall convention the contract takes there.
# Installed with the CMake package (find_package(decaychain CONFIG)); the project's own
# plug-ins are built through it too.
include_guard(DIRECTORY)
include(${CMAKE_CURRENT_LIST_DIR}/BitExact.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/VersionResource.cmake)
set(_decaychain_plugin_files ${CMAKE_CURRENT_LIST_DIR})

option(DECAYCHAIN_ACCEPT_UNKNOWN_COMPILER
       "Build RXNS plug-ins with a compiler decaychain_add_rxns_plugin() cannot make bit-exact" OFF)

# _decaychain_compiler_refusal(<out> <language> <compiler id> <frontend variant> <system>):
# why the function cannot promise bit-exact arithmetic with that compiler, or "" when it can.
function(_decaychain_compiler_refusal out language id frontend system)
  set(reason "")
  if(NOT system MATCHES "^(Linux|Windows)$")
    string(CONCAT reason "decaychain_add_rxns_plugin() builds for Linux (ELF) and Windows only, not ${system}")
  elseif(language STREQUAL "Fortran" AND NOT id STREQUAL "GNU")
    string(CONCAT reason "the Fortran compiler is '${id}': only gfortran's flags for exact IEEE-754 "
               "arithmetic are known here (no contraction into fused multiply-adds, no "
               "fast-math, parentheses kept, SSE2 on 32-bit x86)")
  elseif(language MATCHES "^(C|CXX)$" AND NOT id MATCHES "^(GNU|Clang)$")
    string(CONCAT reason "the ${language} compiler is '${id}': only GCC's and Clang's flags for exact "
               "IEEE-754 arithmetic are known here (no contraction into fused multiply-adds, "
               "no fast-math, SSE2 on 32-bit x86); other compilers contract or reassociate by "
               "default or take other flags")
  elseif(system STREQUAL "Windows" AND frontend STREQUAL "MSVC")
    string(CONCAT reason "the ${language} compiler is ${id} with the MSVC command line: on Windows only "
               "mingw-w64 (GCC or Clang) is known here")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

# The languages of `sources`, by their file extensions.
function(_decaychain_source_languages out)
  get_property(enabled GLOBAL PROPERTY ENABLED_LANGUAGES)
  set(found "")
  foreach(source IN LISTS ARGN)
    get_filename_component(extension "${source}" LAST_EXT)
    string(SUBSTRING "${extension}." 1 -1 extension)
    string(REGEX REPLACE "\\.$" "" extension "${extension}")
    foreach(language C CXX Fortran)
      if(language IN_LIST enabled AND extension IN_LIST CMAKE_${language}_SOURCE_FILE_EXTENSIONS)
        list(APPEND found ${language})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(decaychain_add_rxns_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION;VERSION;MODEL" "SOURCES")
  set(where "decaychain_add_rxns_plugin(${name})")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments ${ARG_UNPARSED_ARGUMENTS} (it takes SOURCES, "
                        "DESCRIPTION, VERSION and MODEL)")
  endif()
  if(NOT name MATCHES "^[A-Za-z0-9_][A-Za-z0-9_+-]*$")
    message(FATAL_ERROR "${where}: the name becomes the file name ${name}.dll / ${name}.so and "
                        "must be letters, digits, '_', '+' and '-'")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "${where}: SOURCES is required")
  endif()
  if(NOT DEFINED ARG_MODEL)
    set(ARG_MODEL any)
  elseif(NOT ARG_MODEL MATCHES "^(fixed|cell|any)$")
    message(FATAL_ERROR "${where}: MODEL is fixed, cell or any (what rxnscheck holds it to), "
                        "not '${ARG_MODEL}'")
  endif()
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "${name} reaction-rate plug-in")
  endif()
  if(NOT DEFINED ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION}")
    if(ARG_VERSION STREQUAL "")
      set(ARG_VERSION 0.0.0)
    endif()
  endif()

  _decaychain_source_languages(languages ${ARG_SOURCES})
  foreach(language IN LISTS languages)
    _decaychain_compiler_refusal(reason ${language} "${CMAKE_${language}_COMPILER_ID}"
                                 "${CMAKE_${language}_COMPILER_FRONTEND_VARIANT}" "${CMAKE_SYSTEM_NAME}")
    if(reason AND DECAYCHAIN_ACCEPT_UNKNOWN_COMPILER)
      message(WARNING "${where}: ${reason}. Built anyway (DECAYCHAIN_ACCEPT_UNKNOWN_COMPILER): "
                      "nothing here makes its arithmetic bit-exact; compare it with "
                      "rxnscheck --same-as against a build by GCC or Clang.")
    elseif(reason)
      message(FATAL_ERROR "${where}: ${reason}. Use GCC, Clang or mingw-w64, or set "
                          "DECAYCHAIN_ACCEPT_UNKNOWN_COMPILER=ON to build it anyway with no "
                          "promise about its bits.")
    endif()
  endforeach()

  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    DECAYCHAIN_MODEL ${ARG_MODEL})
  if(TARGET decaychain::rxns)
    target_link_libraries(${name} PRIVATE decaychain::rxns)
  endif()
  target_compile_definitions(${name} PRIVATE RXNS_BUILDING_PLUGIN)
  decaychain_add_version_resource(${name} DESCRIPTION "${ARG_DESCRIPTION}" VERSION "${ARG_VERSION}")
  decaychain_bit_exact(${name})
  decaychain_no_fast_math_startup(${name})
  if(NOT WIN32)
    # GCC marks some C++ statics STB_GNU_UNIQUE, and glibc never unloads such a library.
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)
  endif()

  if(WIN32)
    _decaychain_windows_exports(${name})
    decaychain_windows_self_contained(${name})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_compile_definitions(${name} PRIVATE RXNS_STDCALL)
      # The 32-bit ABI promises a caller's stack only 4-byte alignment, and hosts built by
      # other compilers give no more: GCC must realign wherever it needs more, not assume 16.
      target_compile_options(${name} PRIVATE
        $<${_decaychain_gnu_like_source}:-mincoming-stack-boundary=2>)
    endif()
  else()
    set(map ${_decaychain_plugin_files}/rxns.map)
    target_link_options(${name} PRIVATE
      LINKER:--version-script=${map}
      LINKER:-z,defs  # sanitizer builds meet it by linking the sanitizer runtime
      LINKER:--as-needed
      $<${_decaychain_gnu_like_link}:-static-libgcc>
      $<$<LINK_LANGUAGE:CXX>:-static-libstdc++>
      $<$<LINK_LANG_AND_ID:Fortran,GNU>:-static-libgfortran>)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
    if("Fortran" IN_LIST languages AND CMAKE_Fortran_COMPILER_ID STREQUAL "GNU")
      _decaychain_static_fortran_runtime(${name})
    endif()
  endif()
  _decaychain_rxnscheck_test(${name} ${ARG_MODEL})
endfunction()

# Windows: the export table comes from a module-definition file generated from plugin.def.in,
# because __declspec(dllexport) on a __stdcall routine would add a third, decorated name.
function(_decaychain_windows_exports name)
  set(CHAIN_DEF_DLL ${name}.dll)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CHAIN_DEF_ARCHITECTURE 32-bit)
    set(CHAIN_DEF_WHY "The __stdcall routine goes under its plain\n; and its decorated name, at one address.")
    set(CHAIN_DEF_EXPORTS "    RXNS     = RXNS@60  @1\n    _RXNS@60 = RXNS@60  @2")
  else()
    set(CHAIN_DEF_ARCHITECTURE 64-bit)
    set(CHAIN_DEF_WHY "The one routine, under its one\n; name.")
    set(CHAIN_DEF_EXPORTS "    RXNS  @1")
  endif()
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
  configure_file(${_decaychain_plugin_files}/plugin.def.in ${def_file} @ONLY)
  target_sources(${name} PRIVATE ${def_file})
endfunction()

# Link options of a DLL or program that must run on a bare Windows: libgcc, libstdc++,
# libgfortran and winpthread linked in, no timestamp (the same sources give the same file), no
# debug sections. So a user copies one file and it imports only Windows' own DLLs.
function(decaychain_windows_self_contained name)
  target_link_options(${name} PRIVATE
    $<${_decaychain_gnu_like_link}:-static -static-libgcc
                         $<$<LINK_LANGUAGE:CXX>:-static-libstdc++>
                         LINKER:--no-insert-timestamp
                         $<$<NOT:$<CONFIG:Debug,RelWithDebInfo>>:LINKER:--strip-debug>>)
endfunction()

# ELF, Fortran: gfortran's driver links libm with --no-as-needed even with
# -static-libgfortran, so the module would need libm.so whether or not the law calls it. Linked
# by the C (or C++) driver instead, with gfortran's run-time libraries from their archives:
# only what the law uses is linked in, and libm only if that needs it.
function(_decaychain_static_fortran_runtime name)
  if(CMAKE_C_COMPILER_LOADED)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  elseif(CMAKE_CXX_COMPILER_LOADED)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  else()
    return()
  endif()
  set(archives "")
  foreach(library gfortran quadmath)
    if(library IN_LIST CMAKE_Fortran_IMPLICIT_LINK_LIBRARIES)
      list(APPEND archives -l${library})
    endif()
  endforeach()
  target_link_directories(${name} PRIVATE ${CMAKE_Fortran_IMPLICIT_LINK_DIRECTORIES})
  target_link_libraries(${name} PRIVATE -Wl,--push-state,-Bstatic ${archives} -Wl,--pop-state m)
endfunction()

# The CTest test of a plug-in: rxnscheck of the target platform (run under the
# cross-compiling emulator, Wine, for a Windows build on Linux) in the plug-in's folder, on
# its file name, so that a Windows program is given a plain Windows name.
function(_decaychain_rxnscheck_test name model)
  if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
    return()
  endif()
  if(NOT DECAYCHAIN_RXNSCHECK)
    if(DECAYCHAIN_RXNSCHECK_WHY_NOT)
      message(STATUS "${name}: no rxnscheck test: ${DECAYCHAIN_RXNSCHECK_WHY_NOT}")
    endif()
    return()
  endif()
  set(command ${DECAYCHAIN_RXNSCHECK})
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    list(PREPEND command ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME ${name}_rxnscheck
           COMMAND ${command} $<TARGET_FILE_NAME:${name}> --model ${model}
           WORKING_DIRECTORY $<TARGET_FILE_DIR:${name}>)
endfunction()

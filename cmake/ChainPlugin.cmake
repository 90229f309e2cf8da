# add_chain_plugin(<name> DESCRIPTION "..." [CONSTANTS_BUILT_IN] SOURCES ...): a reaction-rate
# plug-in. Those the project ships are the registry CHAIN_PLUGINS (top-level CMakeLists.txt);
# CONSTANTS_BUILT_IN when it computes with constants of its own and reads none from the host. A loadable module named <name>.so /
# <name>.dll (no prefix: hosts load it by path) that exports RXNS alone, runs no code of its
# own at load or unload, needs nothing at run time beyond the C library, computes with
# bit-exact double arithmetic whatever flags the user configured, and carries the version
# (a VERSIONINFO resource on Windows, an ELF note elsewhere) with DESCRIPTION in it.
include(BitExact)
include(VersionResource)
include(Warnings)

# The ELF version script that leaves RXNS the only dynamic symbol.
set(CHAIN_EXPORTS_MAP ${PROJECT_SOURCE_DIR}/chain/rxns.map)

function(add_chain_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "CONSTANTS_BUILT_IN" "DESCRIPTION" "SOURCES")
  # A plug-in of the registry ships and must say what it is; one outside it (a test
  # fixture) is built the same way and described by its name.
  if(name IN_LIST CHAIN_PLUGINS AND NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "add_chain_plugin(${name}): DESCRIPTION is required (it goes into the "
                        "version resource)")
  elseif(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "decaychain test plug-in ${name}")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${name})
    chain_include_root(${name} PRIVATE ${name})
  endif()
  set_target_properties(${name} PROPERTIES
    CHAIN_PLUGIN_DESCRIPTION "${ARG_DESCRIPTION}"
    CHAIN_PLUGIN_CONSTANTS_BUILT_IN ${ARG_CONSTANTS_BUILT_IN})
  decaychain_add_version_resource(${name} DESCRIPTION "${ARG_DESCRIPTION}")
  target_link_libraries(${name} PRIVATE decaychain::chain)
  target_compile_definitions(${name} PRIVATE RXNS_BUILDING_PLUGIN)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  chain_bit_exact(${name})
  chain_no_fast_math_startup(${name})
  chain_warnings(${name})
  target_compile_options(${name} PRIVATE
    # Each plug-in ignores some of the contract's arguments.
    $<${_chain_gnu_like}:-Wno-unused-parameter>
    $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    # The straight-line vectoriser packs the four rate stores into two 16-byte ones, which
    # takes two shuffles and a copy and stores rates 3 and 4 before 1 and 2; four plain
    # stores are fewer instructions, measurably faster, and in the order of the contract.
    $<${_chain_gnu_like}:-fno-tree-slp-vectorize>
    # GCC marks some statics STB_GNU_UNIQUE, and glibc never unloads such a library.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<PLATFORM_ID:Windows>>>:-fno-gnu-unique>)

  if(WIN32)
    chain_windows_plugin_exports(${name})
  else()
    target_link_options(${name} PRIVATE
      LINKER:--version-script=${CHAIN_EXPORTS_MAP}
      LINKER:-z,defs  # sanitizer builds meet it by linking the sanitizer runtime (asan, tsan presets)
      LINKER:--as-needed
      -static-libgcc
      -static-libstdc++)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CHAIN_EXPORTS_MAP})
  endif()
endfunction()

# Windows: the export table comes from a module-definition file generated from
# cmake/plugin.def.in, because __declspec(dllexport) on a __stdcall routine would add a third,
# decorated name. The DLL carries its C and C++ run-times, so it imports only Windows' own
# DLLs and a user copies one file.
function(chain_windows_plugin_exports name)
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
  configure_file(${PROJECT_SOURCE_DIR}/cmake/plugin.def.in ${def_file} @ONLY)
  target_sources(${name} PRIVATE ${def_file})
  chain_windows_self_contained(${name})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The 32-bit ABI promises a caller's stack only 4-byte alignment, and hosts built by other
    # compilers give no more: GCC must realign wherever it needs more, rather than assume 16.
    target_compile_options(${name} PRIVATE $<${_chain_gnu_like}:-mincoming-stack-boundary=2>)
  endif()
endfunction()

# Link options of a DLL that must load on a bare Windows: libgcc, libstdc++ and winpthread
# linked in, no timestamp (the same sources give the same file), no debug sections.
function(chain_windows_self_contained name)
  target_link_options(${name} PRIVATE
    $<${_chain_gnu_like}:-static -static-libgcc -static-libstdc++
                         LINKER:--no-insert-timestamp
                         $<$<NOT:$<CONFIG:Debug,RelWithDebInfo>>:LINKER:--strip-debug>>)
endfunction()

# chain_plugin_registry(): after every plug-in of CHAIN_PLUGINS is added, the interface target
# decaychain::plugin_registry with "chain/plugin_registry.hpp", the registry for C++ code.
function(chain_plugin_registry)
  set(entries "")
  foreach(plugin IN LISTS CHAIN_PLUGINS)
    if(NOT TARGET ${plugin})
      message(FATAL_ERROR "CHAIN_PLUGINS names ${plugin}, which no add_chain_plugin() made")
    endif()
    get_target_property(description ${plugin} CHAIN_PLUGIN_DESCRIPTION)
    get_target_property(built_in ${plugin} CHAIN_PLUGIN_CONSTANTS_BUILT_IN)
    if(built_in)
      set(built_in true)
    else()
      set(built_in false)
    endif()
    string(APPEND entries "    {\"${plugin}\", \"${description}\", ${built_in}},\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" CHAIN_REGISTRY_ENTRIES "${entries}")
  list(LENGTH CHAIN_PLUGINS CHAIN_REGISTRY_COUNT)
  set(root ${PROJECT_BINARY_DIR}/include-roots/plugin_registry)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/plugin_registry.hpp.in ${root}/chain/plugin_registry.hpp @ONLY)
  add_library(decaychain_plugin_registry INTERFACE)
  add_library(decaychain::plugin_registry ALIAS decaychain_plugin_registry)
  target_include_directories(decaychain_plugin_registry INTERFACE ${root})
  target_compile_features(decaychain_plugin_registry INTERFACE cxx_std_20)
endfunction()

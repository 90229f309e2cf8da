# add_chain_plugin(<name> DESCRIPTION "..." [CONSTANTS_BUILT_IN] SOURCES ...): a reaction-rate
# plug-in. Those the project ships are the registry CHAIN_PLUGINS (top-level CMakeLists.txt);
# CONSTANTS_BUILT_IN when it computes with constants of its own and reads none from the host.
# Built by decaychain_add_rxns_plugin() (cmake/DecaychainPlugin.cmake), the function the
# package gives modellers for plug-ins of their own, so there is one way to build a plug-in;
# this adds only what the project's own code wants besides: the shared rate law, the
# warnings, and flags for its speed and size.

# The copyright line of every version resource the project's build writes is LICENSE's own.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE DECAYCHAIN_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT DECAYCHAIN_COPYRIGHT)
  message(FATAL_ERROR "${PROJECT_SOURCE_DIR}/LICENSE has no line beginning \"Copyright \"")
endif()
set(DECAYCHAIN_COMPANY "the decaychain authors")
include(DecaychainPlugin)
include(Warnings)

# The ELF version script that leaves RXNS the only dynamic symbol.
set(CHAIN_EXPORTS_MAP ${PROJECT_SOURCE_DIR}/cmake/rxns.map)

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
  if(ARG_CONSTANTS_BUILT_IN)
    set(model fixed)
  else()
    set(model cell)
  endif()
  decaychain_add_rxns_plugin(${name} SOURCES ${ARG_SOURCES} DESCRIPTION "${ARG_DESCRIPTION}"
                             VERSION ${PROJECT_VERSION} MODEL ${model})
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${name})
    chain_include_root(${name} PRIVATE ${name})
  endif()
  set_target_properties(${name} PROPERTIES
    CHAIN_PLUGIN_DESCRIPTION "${ARG_DESCRIPTION}"
    CHAIN_PLUGIN_CONSTANTS_BUILT_IN ${ARG_CONSTANTS_BUILT_IN})
  target_link_libraries(${name} PRIVATE decaychain::chain)
  chain_warnings(${name})
  target_compile_options(${name} PRIVATE
    # Each plug-in ignores some of the contract's arguments.
    $<${_chain_gnu_like}:-Wno-unused-parameter>
    $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    # The straight-line vectoriser packs the four rate stores into two 16-byte ones, which
    # takes two shuffles and a copy and stores rates 3 and 4 before 1 and 2; four plain
    # stores are fewer instructions, measurably faster, and in the order of the contract.
    $<${_chain_gnu_like}:-fno-tree-slp-vectorize>)
endfunction()

# The project's name for the link options of a self-contained Windows program or DLL.
function(chain_windows_self_contained name)
  decaychain_windows_self_contained(${name})
endfunction()

# chain_plugin_registry(<target>): after every plug-in of CHAIN_PLUGINS is added, gives the host's
# <target> "chainhost/app/plugin_registry.hpp", the registry for C++ code. Only the host looks a
# plug-in up by name; the loader takes a file.
function(chain_plugin_registry target)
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
  configure_file(${PROJECT_SOURCE_DIR}/cmake/plugin_registry.hpp.in
                 ${root}/chainhost/app/plugin_registry.hpp @ONLY)
  target_include_directories(${target} PRIVATE ${root})
endfunction()

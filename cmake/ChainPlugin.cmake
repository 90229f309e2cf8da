# add_chain_plugin(<name> SOURCES ...): a reaction-rate plug-in. A loadable module named
# <name>.so / <name>.dll (no prefix: hosts load it by path) that exports RXNS alone, runs no
# code of its own at load or unload, needs nothing at run time beyond the C library and
# computes with bit-exact double arithmetic whatever flags the user configured.
include(BitExact)

function(add_chain_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES")
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE chain::chain)
  target_compile_definitions(${name} PRIVATE RXNS_BUILDING_PLUGIN)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  chain_bit_exact(${name})
  chain_no_fast_math_startup(${name})
  target_compile_options(${name} PRIVATE
    $<${_chain_gnu_like}:-Wall -Wextra -Wno-unused-parameter -fno-exceptions -fno-rtti
                         -fno-threadsafe-statics>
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

# Windows: the export table comes from the module-definition file beside the plug-in's
# sources, <name>-win32.def or <name>-win64.def, because __declspec(dllexport) on a __stdcall
# routine would add a third, decorated name. The DLL carries its C and C++ run-times, so it
# imports only Windows' own DLLs and a user copies one file.
function(chain_windows_plugin_exports name)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(def_file ${CMAKE_CURRENT_SOURCE_DIR}/${name}-win32.def)
  else()
    set(def_file ${CMAKE_CURRENT_SOURCE_DIR}/${name}-win64.def)
  endif()
  if(NOT EXISTS ${def_file})
    message(FATAL_ERROR "${name}: module-definition file ${def_file} is missing; it lists the "
                        "DLL's exports (see fixedchain/ for the form)")
  endif()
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

# Floating-point results are a property of the build. decaychain_bit_exact() gives a target the
# flags that fix IEEE-754 double semantics, for its C, C++ and Fortran sources alike. Target
# options come after CMAKE_<LANG>_FLAGS on the command line, so they hold whatever a user puts
# there (-O3 -march=native -ffast-math, say). Installed with the CMake package: plug-ins built
# by decaychain_add_rxns_plugin() get the same flags as the project's own.
include_guard(DIRECTORY)

# GCC and Clang, in the language of each source file (the project's own code is C and C++;
# a modeller's plug-in may be C or Fortran alone, without a C++ compiler).
set(_chain_gnu_like "$<OR:$<CXX_COMPILER_ID:GNU>,$<CXX_COMPILER_ID:Clang>,$<CXX_COMPILER_ID:AppleClang>>")
set(_decaychain_gnu_like_source
    "$<OR:$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>,$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>,$<COMPILE_LANG_AND_ID:Fortran,GNU>>")
set(_decaychain_gnu_like_link
    "$<OR:$<LINK_LANG_AND_ID:C,GNU,Clang,AppleClang>,$<LINK_LANG_AND_ID:CXX,GNU,Clang,AppleClang>,$<LINK_LANG_AND_ID:Fortran,GNU>>")

# 32-bit x86 would otherwise evaluate in x87 extended precision.
set(_chain_is_x86_32 OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
  set(_chain_is_x86_32 ON)
endif()

function(decaychain_bit_exact target)
  target_compile_options(${target} PRIVATE
    $<${_decaychain_gnu_like_source}:
      -ffp-contract=off
      -fno-fast-math
      -fno-unsafe-math-optimizations
      -fno-associative-math
      -fno-reciprocal-math
      -fno-finite-math-only
      -fsigned-zeros
      -ftrapping-math
      -fno-rounding-math>
    # Fortran may otherwise reorder across parentheses (-Ofast turns this off).
    $<$<COMPILE_LANG_AND_ID:Fortran,GNU>:-fprotect-parens>
    $<$<COMPILE_LANG_AND_ID:CXX,MSVC>:/fp:precise /fp:contract->
    $<$<COMPILE_LANG_AND_ID:C,MSVC>:/fp:precise /fp:contract->)
  if(_chain_is_x86_32)
    target_compile_options(${target} PRIVATE $<${_decaychain_gnu_like_source}:-msse2 -mfpmath=sse>)
  endif()
endfunction()

# GCC and Clang link crtfastmath.o, which turns on flush-to-zero for the whole process at
# load, into anything linked with -ffast-math, -funsafe-math-optimizations or -Ofast. A later
# negation cancels the first two; -Ofast is cancelled only by a later -O level. The negations
# go in as link items because those come after CMAKE_<TYPE>_LINKER_FLAGS on the link line.
function(decaychain_no_fast_math_startup target)
  set(all_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_Fortran_FLAGS} ${CMAKE_MODULE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")
  foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE)
    string(TOUPPER "${config}" config)
    foreach(lang C CXX Fortran)
      string(APPEND all_flags " ${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
    string(APPEND all_flags " ${CMAKE_MODULE_LINKER_FLAGS_${config}}")
  endforeach()
  set(options -fno-fast-math -fno-unsafe-math-optimizations)
  if(all_flags MATCHES "-Ofast")
    list(APPEND options -O3)
  endif()
  target_link_libraries(${target} PRIVATE $<${_decaychain_gnu_like_link}:${options}>)
endfunction()

# The names the project's own CMake code uses.
function(chain_bit_exact target)
  decaychain_bit_exact(${target})
endfunction()
function(chain_no_fast_math_startup target)
  decaychain_no_fast_math_startup(${target})
endfunction()

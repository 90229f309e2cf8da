# Floating-point results are a property of the build. chain_bit_exact() gives a target the
# flags that fix IEEE-754 double semantics. Target options come after CMAKE_CXX_FLAGS on the
# command line, so they hold whatever a user puts there (-O3 -march=native -ffast-math, say).

set(_chain_gnu_like "$<OR:$<CXX_COMPILER_ID:GNU>,$<CXX_COMPILER_ID:Clang>,$<CXX_COMPILER_ID:AppleClang>>")

# 32-bit x86 would otherwise evaluate in x87 extended precision.
set(_chain_is_x86_32 OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
  set(_chain_is_x86_32 ON)
endif()

function(chain_bit_exact target)
  target_compile_options(${target} PRIVATE
    $<${_chain_gnu_like}:
      -ffp-contract=off
      -fno-fast-math
      -fno-unsafe-math-optimizations
      -fno-associative-math
      -fno-reciprocal-math
      -fno-finite-math-only
      -fsigned-zeros
      -ftrapping-math
      -fno-rounding-math>
    $<$<CXX_COMPILER_ID:MSVC>:/fp:precise /fp:contract->)
  if(_chain_is_x86_32)
    target_compile_options(${target} PRIVATE $<${_chain_gnu_like}:-msse2 -mfpmath=sse>)
  endif()
endfunction()

# GCC and Clang link crtfastmath.o, which turns on flush-to-zero for the whole process at
# load, into anything linked with -ffast-math, -funsafe-math-optimizations or -Ofast. A later
# negation cancels the first two; -Ofast is cancelled only by a later -O level. The negations
# go in as link items because those come after CMAKE_<TYPE>_LINKER_FLAGS on the link line.
function(chain_no_fast_math_startup target)
  set(all_flags "${CMAKE_CXX_FLAGS} ${CMAKE_MODULE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")
  foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE)
    string(TOUPPER "${config}" config)
    string(APPEND all_flags " ${CMAKE_CXX_FLAGS_${config}} ${CMAKE_MODULE_LINKER_FLAGS_${config}}")
  endforeach()
  set(options -fno-fast-math -fno-unsafe-math-optimizations)
  if(all_flags MATCHES "-Ofast")
    list(APPEND options -O3)
  endif()
  target_link_libraries(${target} PRIVATE $<${_chain_gnu_like}:${options}>)
endfunction()

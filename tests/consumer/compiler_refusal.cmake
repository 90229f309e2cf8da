# Which compilers decaychain_add_rxns_plugin() builds with and which it refuses at configure
# time, and that each refusal says why: a table of (language, compiler id, command-line
# variant, system) and the reason expected, "" for none.
# cmake -D MODULE=<cmake/DecaychainPlugin.cmake> -P compiler_refusal.cmake
cmake_minimum_required(VERSION 3.25)
include(${MODULE})
set(cases
  "CXX|GNU||Linux|"
  "C|Clang||Linux|"
  "Fortran|GNU||Linux|"
  "CXX|GNU||Windows|"
  "CXX|Clang|GNU|Windows|"
  "CXX|Intel||Linux|the CXX compiler is 'Intel': only GCC's and Clang's flags"
  "C|NVHPC||Linux|the C compiler is 'NVHPC': only GCC's and Clang's flags"
  "CXX|MSVC|MSVC|Windows|the CXX compiler is 'MSVC'"
  "CXX|Clang|MSVC|Windows|on Windows only mingw-w64 \\(GCC or Clang\\) is known here"
  "Fortran|IntelLLVM||Linux|the Fortran compiler is 'IntelLLVM': only gfortran's flags"
  "Fortran|LLVMFlang||Linux|the Fortran compiler is 'LLVMFlang'"
  "CXX|AppleClang||Darwin|builds for Linux \\(ELF\\) and Windows only, not Darwin")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 language)
  list(GET fields 1 id)
  list(GET fields 2 frontend)
  list(GET fields 3 system)
  list(GET fields 4 expected)
  _decaychain_compiler_refusal(reason ${language} "${id}" "${frontend}" ${system})
  if(expected STREQUAL "" AND NOT reason STREQUAL "")
    message(FATAL_ERROR "${language} ${id} ${frontend} on ${system} is refused: ${reason}")
  elseif(NOT expected STREQUAL "" AND NOT reason MATCHES "${expected}")
    message(FATAL_ERROR "${language} ${id} ${frontend} on ${system}: '${reason}', expected '${expected}'")
  endif()
endforeach()
message(STATUS "ok: every compiler of the table accepted or refused as expected")

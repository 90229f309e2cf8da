# chain_warnings(<target> [NOT_AS_ERRORS] [SIGN_CONVERSION_PENDING]): the project's warnings on
# a target's C and C++ sources. Every target helper applies it. With DECAYCHAIN_WARNINGS_AS_ERRORS
# (the dev preset) they are errors, except on a target marked NOT_AS_ERRORS, which still has
# warnings to clear. -Wsign-conversion is being phased in: a target marked
# SIGN_CONVERSION_PENDING has not been cleared of it yet and goes without.
option(DECAYCHAIN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (the dev preset)" OFF)

function(chain_warnings target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NOT_AS_ERRORS;SIGN_CONVERSION_PENDING" "" "")
  # GCC and clang spell these alike; clang's -Wconversion also covers its shortening and
  # int-to-float families.
  set(flags -Wall -Wextra -Wshadow -Wconversion -Wpedantic)
  if(ARG_SIGN_CONVERSION_PENDING)
    list(APPEND flags -Wno-sign-conversion)  # clang's -Wconversion implies it
  else()
    list(APPEND flags -Wsign-conversion)
  endif()
  if(DECAYCHAIN_WARNINGS_AS_ERRORS AND NOT ARG_NOT_AS_ERRORS)
    list(APPEND flags -Werror)
  endif()
  set(gnu_like_c_or_cxx "$<OR:$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>,$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>>")
  target_compile_options(${target} PRIVATE "$<${gnu_like_c_or_cxx}:${flags}>")
  # C has no casts of the other kind to prefer.
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>:-Wold-style-cast>")
endfunction()

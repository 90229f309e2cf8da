# chain_warnings(<target> [NOT_AS_ERRORS]): the project's warnings on a target's C and C++
# sources. Every target helper applies it. With CHAIN_WARNINGS_AS_ERRORS (the dev preset) they
# are errors, except on a target marked NOT_AS_ERRORS, which still has warnings to clear.
option(CHAIN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (the dev preset)" OFF)

function(chain_warnings target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NOT_AS_ERRORS" "" "")
  set(flags -Wall -Wextra -Wshadow)
  if(CHAIN_WARNINGS_AS_ERRORS AND NOT ARG_NOT_AS_ERRORS)
    list(APPEND flags -Werror)
  endif()
  set(gnu_like_c_or_cxx "$<OR:$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>,$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>>")
  target_compile_options(${target} PRIVATE "$<${gnu_like_c_or_cxx}:${flags}>")
endfunction()

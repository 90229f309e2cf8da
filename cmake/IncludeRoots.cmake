# chain_include_root(<target> <INTERFACE|PUBLIC|PRIVATE> <folder>...): gives a target an
# include root that holds the named source folders and nothing else, so that
# `#include "chain/..."` works for a target that links decaychain::chain and
# `#include "chainhost/app/..."` does not. A folder may be nested ("chainhost/engine"). The
# root is a folder of the build tree with a link to each source folder.
function(chain_include_root target scope)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "chain_include_root(${target}): no source folder ${folder}")
    endif()
    if(NOT EXISTS ${root}/${folder})
      get_filename_component(parent ${root}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

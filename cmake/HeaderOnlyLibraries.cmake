# The header-only libraries the tools use, from Debian's packages, under the target names their
# own CMake packages give: nlohmann_json::nlohmann_json (nlohmann-json3-dev), CLI11::CLI11
# (libcli11-dev), Boost::headers (libboost-dev, for Odeint and Multiprecision) and Eigen3::Eigen
# (libeigen3-dev, for its matrix exponential).
#
# A native build finds their packages as usual. A cross build must not search the build
# machine's /usr/include, which holds glibc's headers rather than the target's, so each library's
# own folder is linked into a folder of the build tree that holds that library and nothing else,
# and that folder is the include directory of an imported target of the same name.
#
# chain_header_only_libraries(<missing-var> <target>...) makes the named targets exist where it
# can and sets <missing-var> to the Debian packages of those it could not provide.

set(_chain_header_only_nlohmann_json::nlohmann_json "nlohmann_json;nlohmann;nlohmann-json3-dev")
set(_chain_header_only_CLI11::CLI11 "CLI11;CLI;libcli11-dev")
set(_chain_header_only_Boost::headers "Boost;boost;libboost-dev")
set(_chain_header_only_Eigen3::Eigen "Eigen3;eigen3;libeigen3-dev")

function(chain_header_only_libraries missing_var)
  set(missing "")
  foreach(target IN LISTS ARGN)
    if(NOT DEFINED _chain_header_only_${target})
      message(FATAL_ERROR "chain_header_only_libraries: no header-only library ${target}")
    endif()
    list(GET _chain_header_only_${target} 0 package)
    list(GET _chain_header_only_${target} 1 folder)
    list(GET _chain_header_only_${target} 2 debian_package)
    if(TARGET ${target})
      continue()
    endif()
    if(NOT CMAKE_CROSSCOMPILING)
      if(package STREQUAL "Boost")
        find_package(Boost 1.74 CONFIG QUIET)
      else()
        find_package(${package} CONFIG QUIET)
      endif()
      if(NOT TARGET ${target})
        list(APPEND missing ${debian_package})
      endif()
      continue()
    endif()
    set(source /usr/include/${folder})
    if(NOT IS_DIRECTORY ${source})
      list(APPEND missing ${debian_package})
      continue()
    endif()
    set(root ${CMAKE_BINARY_DIR}/header-only/${package})
    file(MAKE_DIRECTORY ${root})
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
    endif()
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    if(package STREQUAL "Eigen3")
      # Eigen's headers are included as <Eigen/...> from inside its folder, which holds
      # nothing else.
      set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root}/${folder})
    else()
      set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root})
    endif()
    if(package STREQUAL "Boost")
      # mingw-w64's thread_local does not satisfy Boost.Math's and Boost.Multiprecision's
      # C++11 probes, which then print a deprecation note in every file; the parts the tools
      # and tests use do not depend on it.
      set_target_properties(${target} PROPERTIES
        INTERFACE_COMPILE_DEFINITIONS
          "BOOST_MATH_DISABLE_DEPRECATED_03_WARNING;BOOST_MP_DISABLE_DEPRECATE_03_WARNING")
    endif()
  endforeach()
  set(${missing_var} ${missing} PARENT_SCOPE)
endfunction()

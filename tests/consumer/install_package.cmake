# The installed_package fixture: the build tree installed into an empty PREFIX, which the
# consumer tests then build against.
# cmake -D BUILD_DIR=... -D PREFIX=... -P install_package.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed (${status}):\n${output}")
endif()

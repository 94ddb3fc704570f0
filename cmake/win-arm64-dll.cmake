# The Windows ARM64 DLL, build/win-arm64/Base64Plugin.dll: the plug-in's own
# project under cmake/windows-arm64.cmake, built afresh whenever this build
# runs, so the file follows the sources.
include(ExternalProject)
ExternalProject_Add(win_arm64_dll
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/dll
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/windows-arm64.cmake
             -DCMAKE_BUILD_TYPE=Release -DBASE64_TESTS=OFF -DBASE64_BENCH=OFF
  BUILD_COMMAND $(MAKE) Base64Plugin
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/dll/Base64Plugin.dll)

set(BASE64_FOREIGN_PLUGIN ${CMAKE_BINARY_DIR}/Base64Plugin.dll)
add_custom_command(OUTPUT ${BASE64_FOREIGN_PLUGIN}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/dll/Base64Plugin.dll ${BASE64_FOREIGN_PLUGIN}
  DEPENDS ${CMAKE_BINARY_DIR}/dll/Base64Plugin.dll win_arm64_dll)
add_custom_target(Base64Plugin ALL DEPENDS ${BASE64_FOREIGN_PLUGIN})

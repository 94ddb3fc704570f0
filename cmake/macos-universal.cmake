# The universal macOS dylib, build/macos/Base64Plugin.dylib: one slice for
# each CPU, each the plug-in's own project under cmake/macos.cmake, joined
# by llvm-lipo. Each slice is built afresh whenever this build runs, so the
# file follows the sources.
include(ExternalProject)
find_program(BASE64_LIPO NAMES llvm-lipo llvm-lipo-14 REQUIRED)

set(BASE64_MACOS_SLICES x86_64 arm64)
set(slice_files "")
foreach(arch ${BASE64_MACOS_SLICES})
  ExternalProject_Add(macos_${arch}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${arch}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/macos.cmake -DBASE64_MACOS_ARCH=${arch}
               -DCMAKE_BUILD_TYPE=Release -DBASE64_TESTS=OFF -DBASE64_BENCH=OFF
    BUILD_COMMAND $(MAKE) Base64Plugin
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/${arch}/Base64Plugin.dylib)
  list(APPEND slice_files ${CMAKE_BINARY_DIR}/${arch}/Base64Plugin.dylib)
endforeach()

set(BASE64_FOREIGN_PLUGIN ${CMAKE_BINARY_DIR}/Base64Plugin.dylib)
add_custom_command(OUTPUT ${BASE64_FOREIGN_PLUGIN}
  COMMAND ${BASE64_LIPO} -create ${slice_files} -output ${BASE64_FOREIGN_PLUGIN}
  DEPENDS ${slice_files} macos_x86_64 macos_arm64
  COMMENT "Joining the macOS slices into Base64Plugin.dylib")
add_custom_target(Base64Plugin ALL DEPENDS ${BASE64_FOREIGN_PLUGIN})

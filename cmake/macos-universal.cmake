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

set(BASE64_MACOS_DYLIB ${CMAKE_BINARY_DIR}/Base64Plugin.dylib)
add_custom_command(OUTPUT ${BASE64_MACOS_DYLIB}
  COMMAND ${BASE64_LIPO} -create ${slice_files} -output ${BASE64_MACOS_DYLIB}
  DEPENDS ${slice_files} macos_x86_64 macos_arm64
  COMMENT "Joining the macOS slices into Base64Plugin.dylib")
add_custom_target(Base64Plugin ALL DEPENDS ${BASE64_MACOS_DYLIB})

# The programs that run the arm64 slice: the stand-in host and the suites,
# built for Linux on AArch64, run under qemu-aarch64.
if(BASE64_TESTS AND NOT CMAKE_CROSSCOMPILING)
  ExternalProject_Add(macos_runner_arm64
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/runner-arm64
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/aarch64-linux.cmake -DBASE64_LOADER_RUNNER=ON
               -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  set(BASE64_RUNNER_ARM64_DIR ${CMAKE_BINARY_DIR}/runner-arm64)
endif()

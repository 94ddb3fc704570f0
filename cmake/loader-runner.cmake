# The programs that run an ARM64 build of the plug-in (the macOS arm64 slice,
# the Windows ARM64 DLL) through the tests' loaders: the stand-in host and
# the suites, built for Linux on AArch64, run under qemu-aarch64.
include(ExternalProject)
if(BASE64_TESTS AND NOT CMAKE_CROSSCOMPILING)
  ExternalProject_Add(loader_runner_arm64
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/runner-arm64
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/aarch64-linux.cmake -DBASE64_LOADER_RUNNER=ON
               -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  set(BASE64_RUNNER_ARM64_DIR ${CMAKE_BINARY_DIR}/runner-arm64)
endif()

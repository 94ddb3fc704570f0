# One slice of the macOS dylib (BASE64_MACOS_ARCH: x86_64 or arm64), cross
# built with Debian's clang and ld64.lld: no Apple SDK, but the few C
# declarations and the libSystem stub in cmake/macos/sdk, and libc++'s
# headers (libc++-14-dev) for the C++ standard library, whose code the
# plug-in uses only inline: no C++ runtime is linked.
set(CMAKE_SYSTEM_NAME Darwin)
if(NOT BASE64_MACOS_ARCH)
  set(BASE64_MACOS_ARCH x86_64)
endif()
# Try-compiles see the same slice; they make no executable, which the stub
# could not link.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BASE64_MACOS_ARCH)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_SYSTEM_PROCESSOR ${BASE64_MACOS_ARCH})
set(CMAKE_OSX_ARCHITECTURES ${BASE64_MACOS_ARCH})
# The first macOS of each CPU that the plug-in's users still ship to.
if(BASE64_MACOS_ARCH STREQUAL arm64)
  set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0)
else()
  set(CMAKE_OSX_DEPLOYMENT_TARGET 10.13)
endif()
set(CMAKE_OSX_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/macos/sdk)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${BASE64_MACOS_ARCH}-apple-macos${CMAKE_OSX_DEPLOYMENT_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${BASE64_MACOS_ARCH}-apple-macos${CMAKE_OSX_DEPLOYMENT_TARGET})
find_program(BASE64_LD64 NAMES ld64.lld ld64.lld-14 REQUIRED)
find_program(CMAKE_LIPO NAMES llvm-lipo llvm-lipo-14 REQUIRED)
find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool llvm-install-name-tool-14 REQUIRED)
# libc++ needs no thread or wide-character support of the C library for
# what the plug-in includes (its atomics are the compiler's either way), and
# macOS's default stack protector is off as in the other builds.
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc++ -isystem /usr/lib/llvm-14/include/c++/v1 -D_LIBCPP_HAS_NO_THREADS -D_LIBCPP_HAS_NO_WIDE_CHARACTERS -fno-stack-protector")
# The linker version tells clang to hand lld the current form of the
# minimum OS (-platform_version); the compile flags that the link line
# repeats (-nostdinc++) are no concern of the link.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "--ld-path=${BASE64_LD64} -mlinker-version=711 -nostdlib++ -Wno-unused-command-line-argument")
endforeach()
set(CMAKE_FIND_ROOT_PATH ${CMAKE_OSX_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

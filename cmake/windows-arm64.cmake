# The Windows ARM64 DLL, cross built with Debian's clang and lld in their
# MinGW mode. Debian has no ARM64 mingw-w64 runtime, so the DLL links none:
# mingw-w64's headers (mingw-w64-common, the same for every CPU) and libc++'s
# (libc++-14-dev) for declarations, import libraries that llvm-dlltool makes
# from the .def files in cmake/win-arm64 (each lists what the plug-in calls,
# so a link needing anything else fails), and an entry point of the
# plug-in's own (plugin/DllEntry.cpp).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(BASE64_WINDOWS_NO_RUNTIME ON)
set(BASE64_WINDOWS_DEF_DIR ${CMAKE_CURRENT_LIST_DIR}/win-arm64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET aarch64-w64-mingw32)
find_program(CMAKE_RC_COMPILER NAMES llvm-windres llvm-windres-14 REQUIRED)
find_program(BASE64_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(BASE64_MINGW_INCLUDE /usr/share/mingw-w64/include)
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -nostdlibinc -isystem /usr/lib/llvm-14/include/c++/v1 -isystem ${BASE64_MINGW_INCLUDE}")
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -isystem ${BASE64_MINGW_INCLUDE}")
set(CMAKE_RC_FLAGS_INIT "--target=aarch64-w64-mingw32 -I${BASE64_MINGW_INCLUDE}")
# Try-compiles make no executable, which no runtime could link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -Wno-unused-command-line-argument")
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

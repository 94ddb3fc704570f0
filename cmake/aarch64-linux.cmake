# Cross build for Linux on AArch64 with clang and Debian's arm64 cross
# packages: libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross and
# libgcc-12-dev-arm64-cross (a gcc cross compiler would remove g++-multilib).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BASE64_CROSS_ROOT /usr/aarch64-linux-gnu)
foreach(lang C CXX)
  set(CMAKE_${lang}_COMPILER_TARGET aarch64-linux-gnu)
  # libstdc++'s headers, the crt files and libgcc from
  # /usr/lib/gcc-cross/aarch64-linux-gnu/12.
  set(CMAKE_${lang}_COMPILER_EXTERNAL_TOOLCHAIN /usr)
endforeach()
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
# Headers from the cross root alone, never the host's /usr/include. Only for
# compiling: its libc.so names its libraries by absolute paths, which a
# linker given this sysroot would look for inside it a second time.
set(CMAKE_SYSROOT_COMPILE ${BASE64_CROSS_ROOT})
# No address-significance table: it keeps references that the code no
# longer makes (the C++ personality routine of a function whose handlers are
# optimized away), which would make the plug-in need libstdc++. lld reads
# the table only for --icf.
set(CMAKE_C_FLAGS_INIT -fno-addrsig)
set(CMAKE_CXX_FLAGS_INIT -fno-addrsig)
# lld; and only the libraries a file uses, as Debian's gcc links by default.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -Wl,--as-needed")
endforeach()
set(CMAKE_FIND_ROOT_PATH ${BASE64_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Tests run under qemu-user, with the cross root's dynamic loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${BASE64_CROSS_ROOT})

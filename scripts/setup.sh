#!/bin/bash
# Installs what the build and the tests need and is missing, on Debian 12.
# As root it runs apt-get itself; otherwise it prints the exact command and
# stops. Usage: scripts/setup.sh build|test|bench
set -euo pipefail
need=${1:-test}

packages=()
want_command() { command -v "$1" >/dev/null 2>&1 || packages+=("$2"); }
want_package() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed' || packages+=("$1"); }

want_command cmake cmake
want_command g++ g++
want_command i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
want_command i686-w64-mingw32-gcc-posix gcc-mingw-w64-i686-posix
want_command i686-w64-mingw32-objdump binutils-mingw-w64-i686
want_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
want_command x86_64-w64-mingw32-gcc-posix gcc-mingw-w64-x86-64-posix
want_command x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
want_package g++-multilib
want_command wine wine
want_package wine32:i386
want_package wine64
# linux-arm64: clang and lld over the arm64 cross libraries, which install
# beside g++-multilib (a gcc cross compiler would remove it).
want_command clang++ clang
want_command ld.lld lld
want_package libc6-dev-arm64-cross
want_package libstdc++-12-dev-arm64-cross
want_package libgcc-12-dev-arm64-cross
# macos: Debian's LLVM for Mach-O (ld64.lld, llvm-lipo, llvm-objdump) and
# libc++'s headers.
want_command ld64.lld-14 lld-14
want_command llvm-lipo-14 llvm-14
want_command llvm-ar llvm   # the unversioned names CMake's clang builds look for first
want_package libc++-14-dev
# win-arm64: the same LLVM (llvm-dlltool, llvm-windres, llvm-readobj) and
# mingw-w64's headers.
want_command llvm-windres-14 llvm-14
want_package mingw-w64-common
if [ "$need" = test ]; then
    want_package googletest
    want_package libfuzzer-14-dev
    want_package libclang-rt-14-dev
    want_command valgrind valgrind
    want_command qemu-x86_64 qemu-user   # with qemu-i386 and qemu-aarch64
fi
if [ "$need" = bench ]; then
    want_package libbenchmark-dev
    want_package libssl-dev
    want_command gnuplot gnuplot-nox
fi

i386=yes
dpkg --print-foreign-architectures | grep -qx i386 || i386=no
[ ${#packages[@]} -eq 0 ] && exit 0

command_line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${packages[*]}"
[ $i386 = no ] && command_line="dpkg --add-architecture i386 && $command_line"
if [ "$(id -u)" != 0 ]; then
    echo "Missing: ${packages[*]}" >&2
    echo "Run as root:  $command_line" >&2
    exit 1
fi
echo "Installing: ${packages[*]}"
bash -c "$command_line"

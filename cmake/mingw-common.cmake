# Cross build with Debian's mingw-w64, posix thread variant, for the
# processor and triple set by the including toolchain file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${BASE64_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BASE64_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BASE64_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BASE64_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Tests run under Wine, in a prefix of the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

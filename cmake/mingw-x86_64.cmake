# Cross build for 64-bit Windows on x86-64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BASE64_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Three general-purpose Base64 libraries, built in the build tree from the
# folder beside the project (left untouched) when it is there, and linked
# into the benchmark alone so that it times them in the same run as the
# kernels. Never part of the plug-in or of any test.
set(BASE64_PEERS_DIR "${CMAKE_SOURCE_DIR}/../shared/peers" CACHE PATH "Peer Base64 libraries for the benchmark")
set(aklomp "${BASE64_PEERS_DIR}/aklomp-base64")
set(fastbase64 "${BASE64_PEERS_DIR}/fastbase64")
set(simdutf "${BASE64_PEERS_DIR}/simdutf")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86_64|AMD64|x86)$")
  set(peer_x86 ON)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(peer_x86 OFF)
else()
  return()
endif()
if(NOT EXISTS "${aklomp}/lib/lib.c" OR NOT EXISTS "${fastbase64}/src/fastavxbase64.c"
   OR NOT EXISTS "${simdutf}/simdutf.cpp")
  return()
endif()
enable_language(C)

# What the library's Makefile would write into lib/config.h: the x86 codecs,
# or on AArch64 its NEON64 codec alone (the others compile to stubs).
set(peer_config "${CMAKE_BINARY_DIR}/peers/aklomp")
file(MAKE_DIRECTORY "${peer_config}")
if(peer_x86)
  file(WRITE "${peer_config}/config.h"
    "#define HAVE_AVX512 1\n#define HAVE_AVX2 1\n#define HAVE_NEON32 0\n#define HAVE_NEON64 0\n"
    "#define HAVE_SSSE3 1\n#define HAVE_SSE41 1\n#define HAVE_SSE42 1\n#define HAVE_AVX 1\n")
else()
  file(WRITE "${peer_config}/config.h"
    "#define HAVE_AVX512 0\n#define HAVE_AVX2 0\n#define HAVE_NEON32 0\n#define HAVE_NEON64 1\n"
    "#define HAVE_SSSE3 0\n#define HAVE_SSE41 0\n#define HAVE_SSE42 0\n#define HAVE_AVX 0\n")
endif()
add_library(peer_aklomp STATIC
  "${aklomp}/lib/lib.c" "${aklomp}/lib/codec_choose.c" "${aklomp}/lib/tables/tables.c"
  "${aklomp}/lib/arch/generic/codec.c" "${aklomp}/lib/arch/ssse3/codec.c" "${aklomp}/lib/arch/sse41/codec.c"
  "${aklomp}/lib/arch/sse42/codec.c" "${aklomp}/lib/arch/avx/codec.c" "${aklomp}/lib/arch/avx2/codec.c"
  "${aklomp}/lib/arch/avx512/codec.c" "${aklomp}/lib/arch/neon32/codec.c" "${aklomp}/lib/arch/neon64/codec.c")
target_include_directories(peer_aklomp PRIVATE "${peer_config}" PUBLIC "${aklomp}/include")
target_compile_definitions(peer_aklomp PUBLIC BASE64_STATIC_DEFINE)
target_compile_options(peer_aklomp PRIVATE -std=c99 -O3 -w)
if(peer_x86)
  set(peer_codec_flags ssse3:-mssse3 sse41:-msse4.1 sse42:-msse4.2 avx:-mavx avx2:-mavx2
                       "avx512:-mavx512vl -mavx512vbmi")
else()
  # As its Makefile is told for AArch64; under clang its NEON64 decoder is
  # inline assembly.
  set(peer_codec_flags neon64:-march=armv8-a)
endif()
foreach(codec_flag ${peer_codec_flags})
  string(REPLACE ":" ";" pair "${codec_flag}")
  list(GET pair 0 codec)
  list(GET pair 1 flags)
  separate_arguments(flags)
  set_source_files_properties("${aklomp}/lib/arch/${codec}/codec.c" PROPERTIES COMPILE_OPTIONS "${flags}")
endforeach()

# Its AVX2 codec is x86 only; elsewhere its scalar tables alone.
if(peer_x86)
  add_library(peer_fastbase64 STATIC "${fastbase64}/src/fastavxbase64.c" "${fastbase64}/src/chromiumbase64.c")
  set_source_files_properties("${fastbase64}/src/fastavxbase64.c" PROPERTIES COMPILE_OPTIONS -mavx2)
else()
  add_library(peer_fastbase64 STATIC "${fastbase64}/src/chromiumbase64.c")
endif()
target_include_directories(peer_fastbase64 PUBLIC "${fastbase64}/include")
target_compile_options(peer_fastbase64 PRIVATE -std=c99 -O3 -w)

# simdutf, amalgamated to its Base64 part; its kernels are chosen, or
# forced by name, at run time.
add_library(peer_simdutf STATIC "${simdutf}/simdutf.cpp")
target_include_directories(peer_simdutf SYSTEM PUBLIC "${simdutf}")
set_target_properties(peer_simdutf PROPERTIES CXX_STANDARD 17)
target_compile_options(peer_simdutf PRIVATE -O3 -w)
# Where its arm64 kernel always runs it leaves its fallback out unless asked.
if(NOT peer_x86)
  target_compile_definitions(peer_simdutf PRIVATE SIMDUTF_IMPLEMENTATION_FALLBACK=1)
endif()

target_link_libraries(base64_bench PRIVATE peer_aklomp peer_fastbase64 peer_simdutf)
target_compile_definitions(base64_bench PRIVATE BASE64_BENCH_PEERS)

# The macOS dylib's suites: the stand-in host's programs, with the tests'
# Mach-O loader linked in, run on each slice of the universal dylib: the
# x86_64 slice by this build's own programs, the arm64 slice by an AArch64
# build of the same programs (BASE64_LOADER_RUNNER) under qemu-aarch64.
include(${CMAKE_CURRENT_SOURCE_DIR}/loader/CMakeLists.txt)
foreach(t plugin_test fault_test)
  base64_test(${t} ${t}.cpp)
  target_link_libraries(${t} PRIVATE standin_host macho_loader)
endforeach()
target_link_libraries(plughost PRIVATE macho_loader)
foreach(fake no_entry nil_plugin)
  add_library(${fake} SHARED fake_plugins.cpp)
  target_include_directories(${fake} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${fake} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()
target_compile_definitions(no_entry PRIVATE FAKE_NO_ENTRY)
if(NOT BASE64_MACOS_UNIVERSAL)
  return()
endif()

foreach(t plugin_test fault_test macho_loader_test)
  add_dependencies(${t} Base64Plugin)
endforeach()

# Each slice's suites: a name suffix, the emulator (empty: none), the
# folder of the programs.
set(dylib ${BASE64_MACOS_DYLIB})
function(macos_suites slice emulator programs)
  set(env "")
  if(emulator)
    set(env QEMU_LD_PREFIX=/usr/aarch64-linux-gnu)
  endif()
  foreach(t plugin_test fault_test macho_loader_test)
    add_test(NAME ${t}_${slice} COMMAND ${emulator} ${programs}/${t} ${dylib})
  endforeach()
  add_test(NAME plughost_cli_${slice}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/plughost_test.sh "${emulator}" ${programs}/plughost ${dylib}
            ${CMAKE_CURRENT_BINARY_DIR}/plughost_work_${slice} ${programs}/tests/no_entry.so
            ${programs}/tests/nil_plugin.so)
  if(env)
    set_tests_properties(plugin_test_${slice} fault_test_${slice} macho_loader_test_${slice} plughost_cli_${slice}
                         PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()
macos_suites(x86_64 "" ${CMAKE_BINARY_DIR})
if(BASE64_RUNNER_ARM64_DIR)
  macos_suites(arm64 qemu-aarch64 ${BASE64_RUNNER_ARM64_DIR})
endif()

# The x86_64 slice's own CPU check on CPUs without AVX-512, AVX2 or SSSE3:
# each chooses the kernel it can run (one it cannot would die of SIGILL), and
# the suites pass.
foreach(model Haswell:avx2 Nehalem:ssse3 qemu64:portable)
  string(REPLACE ":" ";" model ${model})
  list(GET model 0 cpu)
  list(GET model 1 kernel)
  add_test(NAME kernel_x86_64_${cpu}
    COMMAND qemu-x86_64 -cpu ${cpu} ${CMAKE_BINARY_DIR}/macho_loader_test ${dylib} --gtest_filter=*Kernel*)
  set_tests_properties(kernel_x86_64_${cpu} PROPERTIES PASS_REGULAR_EXPRESSION "kernel: ${kernel}\n.*PASSED")
  add_test(NAME plugin_test_x86_64_${cpu} COMMAND qemu-x86_64 -cpu ${cpu} ${CMAKE_BINARY_DIR}/plugin_test ${dylib})
endforeach()

add_test(NAME artifact_macos
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/artifact_test.sh ${dylib} Darwin universal)
add_test(NAME reproducible_macos
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/repro_test.sh ${CMAKE_SOURCE_DIR} ${dylib}
          ${CMAKE_CURRENT_BINARY_DIR}/repro -DBASE64_MACOS_UNIVERSAL=ON)

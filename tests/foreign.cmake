# The suites of the builds that no system here runs: the stand-in host's
# programs, with the tests' loaders linked in, run on the real file. macOS:
# each slice of the universal dylib, the x86_64 one by this build's own
# programs, the arm64 one by an AArch64 build of the same programs
# (BASE64_LOADER_RUNNER) under qemu-aarch64. Windows ARM64: the DLL by the
# AArch64 programs under qemu-aarch64.
include(${CMAKE_CURRENT_SOURCE_DIR}/loader/CMakeLists.txt)
set(loaders "")
foreach(loader macho_loader pe_loader)
  if(TARGET ${loader})
    list(APPEND loaders ${loader})
  endif()
endforeach()
foreach(t plugin_test fault_test)
  base64_test(${t} ${t}.cpp)
  target_link_libraries(${t} PRIVATE standin_host ${loaders})
endforeach()
target_link_libraries(plughost PRIVATE ${loaders})
foreach(fake no_entry nil_plugin)
  add_library(${fake} SHARED fake_plugins.cpp)
  target_include_directories(${fake} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${fake} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()
target_compile_definitions(no_entry PRIVATE FAKE_NO_ENTRY)
if(BASE64_LOADER_RUNNER)
  return()
endif()

set(plugin ${BASE64_FOREIGN_PLUGIN})
foreach(t plugin_test fault_test plughost)
  add_dependencies(${t} Base64Plugin)
endforeach()

# One CPU's suites: a name suffix, the emulator (empty: none), the folder of
# the programs, the loader's own test.
function(foreign_suites cpu emulator programs loader_test)
  set(names "")
  foreach(t plugin_test fault_test ${loader_test})
    add_test(NAME ${t}_${cpu} COMMAND ${emulator} ${programs}/${t} ${plugin})
    list(APPEND names ${t}_${cpu})
  endforeach()
  add_test(NAME plughost_cli_${cpu}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/plughost_test.sh "${emulator}" ${programs}/plughost ${plugin}
            ${CMAKE_CURRENT_BINARY_DIR}/plughost_work_${cpu} ${programs}/tests/no_entry.so
            ${programs}/tests/nil_plugin.so)
  list(APPEND names plughost_cli_${cpu})
  if(emulator)
    set_tests_properties(${names} PROPERTIES ENVIRONMENT QEMU_LD_PREFIX=/usr/aarch64-linux-gnu)
  endif()
endfunction()

# The file itself (artifact_test.sh with its system and processor), and the
# same bytes from a second tree made with the build's option.
function(file_checks name system processor option)
  add_test(NAME artifact_${name}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/artifact_test.sh ${plugin} ${system} ${processor})
  add_test(NAME reproducible_${name}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/repro_test.sh ${CMAKE_SOURCE_DIR} ${plugin}
            ${CMAKE_CURRENT_BINARY_DIR}/repro -D${option}=ON)
endfunction()

if(BASE64_MACOS_UNIVERSAL)
  add_dependencies(macho_loader_test Base64Plugin)
  foreign_suites(x86_64 "" ${CMAKE_BINARY_DIR} macho_loader_test)
  if(BASE64_RUNNER_ARM64_DIR)
    foreign_suites(arm64 qemu-aarch64 ${BASE64_RUNNER_ARM64_DIR} macho_loader_test)
  endif()

  # The x86_64 slice's own CPU check on CPUs without AVX-512, AVX2 or SSSE3:
  # each chooses the kernel it can run (one it cannot would die of SIGILL),
  # and the suites pass.
  foreach(model Haswell:avx2 Nehalem:ssse3 qemu64:portable)
    string(REPLACE ":" ";" model ${model})
    list(GET model 0 cpu)
    list(GET model 1 kernel)
    add_test(NAME kernel_x86_64_${cpu}
      COMMAND qemu-x86_64 -cpu ${cpu} ${CMAKE_BINARY_DIR}/macho_loader_test ${plugin} --gtest_filter=*Kernel*)
    set_tests_properties(kernel_x86_64_${cpu} PROPERTIES PASS_REGULAR_EXPRESSION "kernel: ${kernel}\n.*PASSED")
    add_test(NAME plugin_test_x86_64_${cpu} COMMAND qemu-x86_64 -cpu ${cpu} ${CMAKE_BINARY_DIR}/plugin_test ${plugin})
  endforeach()

  file_checks(macos Darwin universal BASE64_MACOS_UNIVERSAL)
elseif(BASE64_WIN_ARM64)
  if(BASE64_RUNNER_ARM64_DIR)
    foreign_suites(arm64 qemu-aarch64 ${BASE64_RUNNER_ARM64_DIR} pe_loader_test)
  endif()
  file_checks(win_arm64 Windows ARM64 BASE64_WIN_ARM64)
endif()

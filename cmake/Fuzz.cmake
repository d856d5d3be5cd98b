# Fuzz targets of the parsers of outside data.
#
# mirevo_fuzz(<name> SOURCES <file>... DEPS <target>... [RUNS <n>])
#
# With clang and -DMIREVO_LIBFUZZER=ON each is a libFuzzer binary (configure the whole build with
# CC=clang CXX=clang++; every library then carries coverage; scripts/fuzz.sh does that).
# Otherwise each is a standalone driver (tests/fuzz/FuzzDriver.h) that CTest runs on the seeds and
# a fixed number of deterministic mutations under the sanitizers; RUNS overrides the number the
# source gives, to keep the run short.
option(MIREVO_LIBFUZZER "Build the fuzz targets for libFuzzer (clang only)" OFF)
if(MIREVO_LIBFUZZER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Coverage for libFuzzer in every library, not only in the targets' own files.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(mirevo_fuzz name)
  cmake_parse_arguments(ARG "" "RUNS" "SOURCES;DEPS" ${ARGN})
  if(NOT MIREVO_LIBFUZZER AND NOT MIREVO_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${MIREVO_WARNINGS})
  if(MIREVO_LIBFUZZER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_definitions(${name} PRIVATE MIREVO_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  elseif(MIREVO_BUILD_TESTS)
    add_test(NAME ${name} COMMAND ${name} ${ARG_RUNS})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS fuzz
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
endfunction()

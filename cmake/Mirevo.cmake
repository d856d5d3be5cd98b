# Shared build rules: warnings, sanitizers and the one-target-per-folder helpers.

set(MIREVO_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(MIREVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# mirevo_library(<name> [DEPS ...]): a static library of every .cpp in src/ (or the
# folder itself), public headers in include/ (or the folder itself).
function(mirevo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  file(GLOB top CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND srcs ${top})
  if(NOT srcs)
    set(srcs ${CMAKE_BINARY_DIR}/mirevo_empty.cpp)
    file(WRITE ${srcs} "// placeholder for a folder without sources yet\n")
  endif()
  add_library(${name} STATIC ${srcs})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${MIREVO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# mirevo_tests(<name> [DEPS ...] [SERIAL filter]): one GoogleTest executable of every .cpp in tests/.
function(mirevo_tests name)
  if(NOT MIREVO_BUILD_TESTS)
    return()
  endif()
  # SERIAL: a gtest filter of tests that run alone (they talk to real sockets and processes and
  # must not share the machine with the rest of the suite).
  cmake_parse_arguments(ARG "" "SERIAL" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${MIREVO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} resources GTest::gtest GTest::gtest_main GTest::gmock)
  # One value only: a list here would be split into separate properties. UBSAN_OPTIONS comes from
  # the test command's environment.
  set(MIREVO_TEST_ENV "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
  if(ARG_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_SERIAL}"
                         PROPERTIES ENVIRONMENT "${MIREVO_TEST_ENV}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_SERIAL}"
                         PROPERTIES RUN_SERIAL TRUE
                                    ENVIRONMENT "${MIREVO_TEST_ENV}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "${MIREVO_TEST_ENV}")
  endif()
endfunction()

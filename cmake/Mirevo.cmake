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

# mirevo_platform_host(<target>): a program or test that loads one of our shared objects standing
# in for a closed library (media engine, Bluetooth stack): it exports all of the platform, whose
# functions those libraries call, as a library on the unit calls the system's.
function(mirevo_platform_host target)
  get_target_property(done ${target} MIREVO_PLATFORM_HOST)
  if(done)
    return()
  endif()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON MIREVO_PLATFORM_HOST ON)
  # Every platform object, also those the host itself does not call.
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:platform>"
                      "LINKER:--no-whole-archive")
  add_dependencies(${target} platform)
endfunction()

# mirevo_btstack_host(<target>): loads the simulated Bluetooth stack library (sim/bluetooth): built
# after it and knowing where the build put it (and the variant without some entry points).
function(mirevo_btstack_host target)
  mirevo_platform_host(${target})
  add_dependencies(${target} aud2_sdk aud2_sdk_partial)
  target_compile_definitions(${target} PRIVATE MIREVO_AUD2_SDK_SO="$<TARGET_FILE:aud2_sdk>"
                                               MIREVO_AUD2_SDK_PARTIAL_SO="$<TARGET_FILE:aud2_sdk_partial>")
endfunction()

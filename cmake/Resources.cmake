# Resources compiled into the program: the string tables of resources/strings, the binary
# resources of resources/bin/<TYPE>/<ID>.<ext>, and resources other targets generate.
#
#   mirevo_add_resource(TYPE <type> ID <id> FILE <path> [DEPENDS <target>...])
#
# registers a generated resource (a file produced during the build). mirevo_finalize_resources(),
# called once at the end of the root CMakeLists.txt, writes the rule that runs the resource
# compiler and defines the object library `resources` that the program and the tests link.

define_property(GLOBAL PROPERTY MIREVO_RESOURCE_ARGS BRIEF_DOCS "resource compiler arguments" FULL_DOCS "-")
define_property(GLOBAL PROPERTY MIREVO_RESOURCE_FILES BRIEF_DOCS "generated resource files" FULL_DOCS "-")
define_property(GLOBAL PROPERTY MIREVO_RESOURCE_TARGETS BRIEF_DOCS "targets producing resources" FULL_DOCS "-")

function(mirevo_add_resource)
  cmake_parse_arguments(ARG "" "TYPE;ID;FILE" "DEPENDS" ${ARGN})
  if(NOT ARG_TYPE OR NOT ARG_ID OR NOT ARG_FILE)
    message(FATAL_ERROR "mirevo_add_resource needs TYPE, ID and FILE")
  endif()
  get_filename_component(file "${ARG_FILE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set_property(GLOBAL APPEND PROPERTY MIREVO_RESOURCE_ARGS --res ${ARG_TYPE} ${ARG_ID} ${file})
  set_property(GLOBAL APPEND PROPERTY MIREVO_RESOURCE_FILES ${file})
  if(ARG_DEPENDS)
    set_property(GLOBAL APPEND PROPERTY MIREVO_RESOURCE_TARGETS ${ARG_DEPENDS})
  endif()
endfunction()

# mirevo_compile_resources(<target> OUT <cpp> [STRINGS <dir>] [BIN <dir>] [SYMBOL <name>]
#                          [ARGS ...] [DEPENDS ...]): an object library of one generated table.
function(mirevo_compile_resources target)
  cmake_parse_arguments(ARG "" "OUT;STRINGS;BIN;SYMBOL" "ARGS;DEPENDS" ${ARGN})
  set(args --out ${ARG_OUT})
  set(deps mirevo_rescomp ${ARG_DEPENDS})
  if(ARG_STRINGS)
    list(APPEND args --strings ${ARG_STRINGS})
    file(GLOB str CONFIGURE_DEPENDS ${ARG_STRINGS}/*.txt)
    list(APPEND deps ${str})
  endif()
  if(ARG_BIN)
    list(APPEND args --bin ${ARG_BIN})
    file(GLOB_RECURSE bin CONFIGURE_DEPENDS ${ARG_BIN}/*)
    list(APPEND deps ${bin})
  endif()
  if(ARG_SYMBOL)
    list(APPEND args --symbol ${ARG_SYMBOL})
  endif()
  add_custom_command(OUTPUT ${ARG_OUT}
                     COMMAND mirevo_rescomp ${args} ${ARG_ARGS}
                     DEPENDS ${deps}
                     COMMENT "Compiling resources (${target})"
                     VERBATIM)
  add_library(${target} OBJECT ${ARG_OUT})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/include)
  # The tables are big literal arrays: no warnings and no sanitizer instrumentation worth having.
  set_source_files_properties(${ARG_OUT} PROPERTIES COMPILE_OPTIONS "-w")
endfunction()

function(mirevo_finalize_resources)
  get_property(args GLOBAL PROPERTY MIREVO_RESOURCE_ARGS)
  get_property(files GLOBAL PROPERTY MIREVO_RESOURCE_FILES)
  get_property(targets GLOBAL PROPERTY MIREVO_RESOURCE_TARGETS)
  set(strings "")
  set(bin "")
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/strings/languages.txt)
    set(strings STRINGS ${CMAKE_SOURCE_DIR}/resources/strings)
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/bin)
    set(bin BIN ${CMAKE_SOURCE_DIR}/resources/bin)
  endif()
  mirevo_compile_resources(resources OUT ${CMAKE_BINARY_DIR}/generated/MirevoResources.cpp
                           ${strings} ${bin} ARGS ${args} DEPENDS ${files} ${targets})
endfunction()

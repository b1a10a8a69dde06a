# Most of a cold build's compile time went into parsing GoogleTest and JUCE
# and compiling JUCE's inline code once per source file. Two remedies, each
# where it measured faster:
#
# - Our libraries (JUCE's users, the driver side, the platform, the tools'
#   libraries and the deliverables) compile in unity batches of eight (one
#   translation unit per batch), so a file names its file-local helpers after
#   its own subject: the anonymous namespaces of a batch share one scope.
#   A file that includes X11's headers compiles on its own (their macros,
#   such as KeyPress and None, would reach the rest of its batch).
#   A precompiled JUCE header saved them nothing: loading it cost as much as
#   parsing, and the inline code is still compiled per file.
# - Test programs take a precompiled header of GoogleTest (and JUCE, where
#   they link it). g++ takes one only when the flags that shape it agree
#   (-O, -fPIE, sanitizers, macros the headers read), so each family has one,
#   compiled by a small target of its own and reused by every member;
#   -Winvalid-pch with -Werror turns a member that no longer agrees into a
#   build error instead of a silently slower build.
#
# Targets that hide their symbols stay out: a header parsed with default
# visibility would change what they export.

set(YELT_PCH_STD_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <string> <thread> <vector>)

function(_yelt_pch_owner name)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  # An empty source gives the target its language, which the header needs.
  set(anchor ${CMAKE_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "")
  add_library(${name} OBJECT ${anchor})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  # As yelt_add_test compiles the programs: unoptimised, position-independent
  # executables.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0> -fPIE)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  yelt_warnings(${name})
  target_precompile_headers(${name} PRIVATE ${YELT_PCH_STD_HEADERS} ${P_HEADERS})
endfunction()

# Sets out to TRUE when target links lib, directly or through other targets.
function(_yelt_links_transitively target lib out)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(direct ${t} LINK_LIBRARIES)
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS direct interface)
      if(l STREQUAL lib)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(TARGET ${l})
        list(APPEND pending ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(_yelt_unity_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # As for the test programs: GCC takes a type of an anonymous namespace in a
  # batch for one from a header.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
    if(path MATCHES "\\.cpp$" AND EXISTS ${path})
      file(STRINGS ${path} x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
      if(x11)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# Applies both to every target of the tree (call once, after every folder
# is added).
function(yelt_share_parsing)
  yelt_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    get_target_property(fuzz_entry ${target} YELT_FUZZ_REPLAY_ENTRY)
    if(target STREQUAL "yelt_juce" OR fuzz_entry)
      continue()
    endif()
    _yelt_links_transitively(${target} yelt_juce juce)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      # A deliverable that links JUCE takes JUCE's wrapper sources, which
      # expect a translation unit each.
      if(NOT (visibility AND juce))
        _yelt_unity_batches(${target})
      endif()
      continue()
    endif()
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(visibility OR NOT type STREQUAL "EXECUTABLE" OR NOT "GTest::gtest_main" IN_LIST direct)
      continue()
    endif()
    if(juce)
      list(APPEND juce_tests ${target})
    else()
      list(APPEND tests ${target})
    endif()
  endforeach()

  if(tests)
    _yelt_pch_owner(yelt_pch_tests HEADERS <gtest/gtest.h> LIBS GTest::gtest)
  endif()
  if(juce_tests)
    _yelt_pch_owner(yelt_pch_juce_tests HEADERS <gtest/gtest.h> <juce_gui_basics/juce_gui_basics.h>
      LIBS GTest::gtest yelt_juce)
  endif()
  foreach(family tests juce_tests)
    foreach(target IN LISTS ${family})
      target_precompile_headers(${target} REUSE_FROM yelt_pch_${family})
      # ccache hashes the header's .gch instead of its text (see Yelt.cmake).
      target_compile_options(${target} PRIVATE -fpch-preprocess)
    endforeach()
  endforeach()
endfunction()

# Build helpers shared by every folder.

find_program(YELT_CCACHE ccache)
if(YELT_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${YELT_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${YELT_CCACHE})
endif()

if(YELT_SANITIZE AND YELT_TSAN)
  message(FATAL_ERROR "YELT_SANITIZE and YELT_TSAN exclude each other")
endif()
if(YELT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(YELT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(YELT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "YELT_FUZZ needs clang (use the fuzz preset)")
  endif()
  # Everything is instrumented for coverage; only fuzz targets link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds dir when it holds a CMakeLists.txt.
function(yelt_add_subdirectory_if_present dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Adds every immediate subfolder of the current folder that holds a CMakeLists.txt.
function(yelt_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Warnings as errors for the project's own code (never for JUCE or other libraries).
function(yelt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# yelt_add_test(NAME n LABELS a [b ...] SOURCES ... [LIBS ...] [TSAN])
# One GoogleTest program; each test carries the labels, so `ctest -L usb` works.
# TSAN: the suite is threaded; the test command also runs it under
# ThreadSanitizer (label "tsan", built by the target yelt_tsan_tests).
if(NOT TARGET yelt_tsan_tests)
  add_custom_target(yelt_tsan_tests)
endif()
function(yelt_add_test)
  cmake_parse_arguments(T "TSAN" "NAME" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  yelt_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} yelt_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
    add_dependencies(yelt_tsan_tests ${T_NAME})
  endif()
  # Labels are set after discovery: a list given through PROPERTIES loses
  # every label after the first.
  gtest_discover_tests(${T_NAME}
    TEST_LIST ${T_NAME}_TESTS
    DISCOVERY_TIMEOUT 60)
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${label_file}
    "foreach(t IN LISTS ${T_NAME}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# yelt_add_bench(NAME n SOURCES ... [LIBS ...])
function(yelt_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  yelt_warnings(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# yelt_add_fuzz(NAME n SOURCES ... [LIBS ...]): a libFuzzer target.
function(yelt_add_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  yelt_warnings(${F_NAME})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()

if(YELT_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(YELT_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Build helpers shared by every folder.

find_program(YELT_CCACHE ccache)
if(YELT_CCACHE)
  # With precompiled headers ccache cannot see __TIME__ or the macros a
  # source defines before its header, nor tell a .gch written a moment ago
  # from one being written: it is told to trust them, here, so that no
  # machine needs a ccache setting of its own.
  set(YELT_CCACHE_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${YELT_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${YELT_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${YELT_CCACHE_LAUNCHER})
endif()

# lld links the many test programs several times faster than the default
# linker, with the same result: told to, it also keeps the functions marked
# hot together, as the default linker does.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld YELT_HAVE_LLD)
if(YELT_HAVE_LLD)
  add_link_options(-fuse-ld=lld -Wl,-z,keep-text-section-prefix)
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
# The test builds link their programs as fixed-address executables: a
# position-independent one spent about half of each test process's start-up
# applying its 1.5 million relocations, and each test runs in a process of
# its own. The libraries stay position-independent.
if(YELT_SANITIZE OR YELT_TSAN)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(YELT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "YELT_FUZZ needs clang (use the fuzz preset)")
  endif()
  # Everything is instrumented for coverage; only fuzz targets link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every target defined in the tree, folder by folder (call after every
# folder is added).
function(yelt_all_targets out)
  set(all)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${children})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/YeltSharedParsing.cmake)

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

# Deliverables that live in a machine's system folder, and the platform
# library beside them, are staged in <build>/system and installed together;
# each finds the platform library through a RUNPATH of $ORIGIN, so a copy
# placed beside it (tools/machine init puts one in the system folder) works
# anywhere.
set(YELT_SYSTEM_STAGING_DIR ${CMAKE_BINARY_DIR}/system)
set(YELT_INSTALL_SYSTEM_DIR lib/yelt)
function(yelt_stage_system_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${YELT_SYSTEM_STAGING_DIR}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${YELT_INSTALL_SYSTEM_DIR})
endfunction()

# yelt_deliverable(target [SYSTEM]): a library that the system's users load
# keeps its deliverable name and exports only its own entry points (hidden
# visibility; static libraries' symbols stay inside). SYSTEM: it lives in
# the system folder beside the platform library.
function(yelt_deliverable target)
  cmake_parse_arguments(D "SYSTEM" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Without unique symbols dlclose really unmaps the library, and no inline
  # static is exported.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  if(D_SYSTEM)
    yelt_stage_system_library(${target})
  endif()
endfunction()

# Refuses any target but yelt_platform that links one of the platform's
# object libraries: it would carry a second, static copy of the platform.
function(yelt_check_platform_links)
  yelt_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target STREQUAL "yelt_platform" OR type STREQUAL "OBJECT_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(direct ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(library IN LISTS direct interface)
      if(library IN_LIST YELT_PLATFORM_LAYERS)
        message(FATAL_ERROR "${target} links ${library}: link yelt_platform (one shared copy per process) instead")
      endif()
    endforeach()
  endforeach()
endfunction()

# yelt_add_test(NAME n LABELS a [b ...] SOURCES ... [LIBS ...] [TSAN] [WINDOWS | HEADLESS] [LONG regex ...])
# One GoogleTest program; each test carries the labels, so `ctest -L usb` works.
# TSAN: the suite is threaded; the test command also runs it under
# ThreadSanitizer (label "tsan", built by the target yelt_tsan_tests).
# WINDOWS: the suite opens real windows, which take the focus and may move
# the pointer: label "gui", tests/support/x_display.h, and every test holds
# the one display lock, so no two such tests share the focus.
# HEADLESS: the suite paints off screen but drives code that may show a
# desktop window (a tooltip): its DISPLAY names no display (unset, JUCE
# would open :0), so nothing it shows reaches a display that window tests
# hold their lock on.
# LONG: tests (their names match a regex) that take minutes on a small
# machine: a parallel run starts them before every other.
if(NOT TARGET yelt_tsan_tests)
  add_custom_target(yelt_tsan_tests)
endif()
# Compiles in every picture that an artwork manifest (tools/artgen) lists,
# each in the manifest's folder. JUCE's binary data follows only its list of
# files, which configuring rewrites: the manifest and every picture configure
# again when they change.
function(yelt_add_manifest_artwork target)
  cmake_parse_arguments(A "" "MANIFEST;HEADER_NAME;NAMESPACE" "" ${ARGN})
  get_filename_component(folder ${A_MANIFEST} DIRECTORY)
  file(STRINGS ${A_MANIFEST} lines REGEX "^[^# \t]")
  set(pictures)
  foreach(line ${lines})
    string(REGEX MATCH "^[^ \t]+" name "${line}")
    list(APPEND pictures ${folder}/${name})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${A_MANIFEST} ${pictures})
  juce_add_binary_data(${target} HEADER_NAME ${A_HEADER_NAME} NAMESPACE ${A_NAMESPACE} SOURCES ${pictures})
endfunction()

function(yelt_add_test)
  cmake_parse_arguments(T "TSAN;WINDOWS;HEADLESS" "NAME" "LABELS;SOURCES;LIBS;LONG" ${ARGN})
  if(T_WINDOWS AND T_HEADLESS)
    message(FATAL_ERROR "${T_NAME}: a suite with windows needs the display")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  yelt_warnings(${T_NAME})
  # The suites' own sources build unoptimised: the code they test lives in
  # the libraries, which keep the preset's level, and the optimiser spent a
  # quarter to a third of the suites' compile time.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # Unity build: a program's sources compile in batches of eight, each batch
  # one translation unit, since parsing GoogleTest and JUCE once per batch
  # instead of once per file is most of a cold build's compile time. So a
  # folder keeps one program per set of labels and libraries (add a new
  # suite's file to it rather than a new program; each test still runs in a
  # process of its own), every file names its file-local helpers and fixtures
  # after its own subject (the anonymous namespaces of a batch share one
  # scope) and keeps `using` declarations inside its own namespace blocks.
  # GCC's warning on a test class whose fixture has internal linkage assumes
  # the fixture comes from a header, which is no fault here.
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${T_NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} yelt_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels ${T_LABELS})
  set(display "")
  if(T_WINDOWS)
    list(APPEND labels gui)
    list(REMOVE_DUPLICATES labels)
    target_link_libraries(${T_NAME} PRIVATE yelt_window_testsupport)
    set(display " RESOURCE_LOCK x_display_focus")
  elseif(T_HEADLESS)
    set(display " ENVIRONMENT_MODIFICATION DISPLAY=set:none")
  endif()
  if(T_TSAN)
    list(APPEND labels tsan)
    add_dependencies(yelt_tsan_tests ${T_NAME})
  endif()
  # Tests across programs or in real time are the longest: a parallel run
  # starts them first (ctest runs higher costs first while it has no timings
  # of its own), so that none is left running alone at the end. The tests
  # that hold the display lock run one after another, a chain nearly as long
  # as a 6-core run: they come before all others, so that whenever the lock
  # is free the next of them takes the first free slot.
  set(cost "")
  if(T_WINDOWS)
    set(cost " COST 500")
  elseif("e2e" IN_LIST labels OR "slow" IN_LIST labels)
    set(cost " COST 100")
  endif()
  # Labels are set after discovery: a list given through PROPERTIES loses
  # every label after the first.
  gtest_discover_tests(${T_NAME}
    TEST_LIST ${T_NAME}_TESTS
    DISCOVERY_TIMEOUT 60)
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${label_file}
    "foreach(t IN LISTS ${T_NAME}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\"${display}${cost})\nendforeach()\n")
  if(T_LONG)
    list(JOIN T_LONG "|" long)
    file(APPEND ${label_file}
      "foreach(t IN LISTS ${T_NAME}_TESTS)\n  if(t MATCHES \"${long}\")\n    set_tests_properties(\"\${t}\" PROPERTIES COST 1000)\n  endif()\nendforeach()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# yelt_add_bench(NAME n SOURCES ... [LIBS ...])
function(yelt_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  yelt_warnings(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  foreach(lib IN LISTS B_LIBS)
    set_property(GLOBAL APPEND PROPERTY YELT_BENCH_LINKS "${B_NAME}=${lib}")
  endforeach()
endfunction()

# A benchmark linked to a library of the test tree would link in the test
# build and fail in the release build, which has no test tree: every
# library named by yelt_add_bench must be a target of this build.
function(yelt_check_bench_links)
  get_property(links GLOBAL PROPERTY YELT_BENCH_LINKS)
  foreach(link IN LISTS links)
    string(REPLACE "=" ";" pair "${link}")
    list(GET pair 0 bench)
    list(GET pair 1 lib)
    if(NOT TARGET ${lib} AND NOT lib MATCHES "^-|/|::|\\$<")
      message(FATAL_ERROR "benchmark ${bench} links ${lib}, which this build does not define (the test tree is "
                          "not built in every configuration that builds benchmarks)")
    endif()
  endforeach()
endfunction()

# The sanitizer test build replays every fuzz target through one program,
# yelt_fuzz_replay (fuzz/replay), whose first argument names the target: one
# link instead of one per target. Each target's sources compile on their own
# (object library <n>_replay) with its entry points renamed after it, so the
# targets' entries do not collide; a source that several targets share (a
# test fake) compiles once. The program is made by yelt_fuzz_replay_program.
function(_yelt_fuzz_replay_entry)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  get_property(taken GLOBAL PROPERTY YELT_FUZZ_REPLAY_SOURCES)
  set(sources)
  foreach(source IN LISTS F_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    if(NOT path IN_LIST taken)
      list(APPEND sources ${path})
      set_property(GLOBAL APPEND PROPERTY YELT_FUZZ_REPLAY_SOURCES ${path})
    endif()
  endforeach()
  string(MAKE_C_IDENTIFIER "${F_NAME}" id)
  add_library(${F_NAME}_replay OBJECT ${sources})
  yelt_warnings(${F_NAME}_replay)
  target_include_directories(${F_NAME}_replay PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${F_NAME}_replay PRIVATE
    LLVMFuzzerTestOneInput=yelt_fuzz_one_${id} LLVMFuzzerInitialize=yelt_fuzz_init_${id})
  target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
  # Its sources are different targets' files: no unity batch across them.
  set_target_properties(${F_NAME}_replay PROPERTIES YELT_FUZZ_REPLAY_ENTRY ON)
  set_property(GLOBAL APPEND PROPERTY YELT_FUZZ_REPLAY_TARGETS ${F_NAME})
endfunction()

# The one replay program, with a table of every target's entry points (call
# once, after every folder is added).
function(yelt_fuzz_replay_program)
  get_property(names GLOBAL PROPERTY YELT_FUZZ_REPLAY_TARGETS)
  if(NOT names)
    return()
  endif()
  set(declarations "")
  set(rows "")
  foreach(name IN LISTS names)
    string(MAKE_C_IDENTIFIER "${name}" id)
    string(APPEND declarations
      "extern \"C\" int yelt_fuzz_one_${id}(const std::uint8_t* data, std::size_t size);\n"
      "extern \"C\" __attribute__((weak)) int yelt_fuzz_init_${id}(int* argc, char*** argv);\n")
    string(APPEND rows "    {\"${name}\", yelt_fuzz_one_${id}, yelt_fuzz_init_${id}},\n")
  endforeach()
  set(table ${CMAKE_BINARY_DIR}/fuzz_replay_targets.cpp)
  file(CONFIGURE OUTPUT ${table} CONTENT
    "// Generated by yelt_fuzz_replay_program: every fuzz target's entry points.\n\n#include \"fuzz/replay/replay_targets.h\"\n\n${declarations}\nnamespace fuzz_replay {\n\nstd::span<const replay_target> replay_targets() {\n  static const replay_target table[] = {\n${rows}  };\n  return table;\n}\n\n}  // namespace fuzz_replay\n")
  add_executable(yelt_fuzz_replay ${PROJECT_SOURCE_DIR}/fuzz/replay/fuzz_replay.cpp ${table})
  target_include_directories(yelt_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
  yelt_warnings(yelt_fuzz_replay)
  foreach(name IN LISTS names)
    target_link_libraries(yelt_fuzz_replay PRIVATE ${name}_replay)
  endforeach()
endfunction()

# yelt_add_fuzz(NAME n SOURCES ... [LIBS ...]): a libFuzzer target (fuzz
# preset). Its seed inputs live in corpus/<n>/ and every input that once
# crashed it in crashes/<n>/ beside its CMakeLists.txt; the sanitizer test
# build replays both through yelt_fuzz_replay as the CTest test fuzz.<n>
# (labels "fuzz" and the folder's own), so found faults stay fixed. Names
# follow <folder>_<input>_fuzz (the folder under fuzz/, its slashes as _).
function(yelt_add_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/fuzz ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${folder}")
  if(NOT F_NAME MATCHES "^${prefix}_.+_fuzz$")
    message(FATAL_ERROR "fuzz target ${F_NAME}: name it ${prefix}_<input>_fuzz")
  endif()
  if(YELT_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    yelt_warnings(${F_NAME})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  endif()
  if(YELT_SANITIZE AND YELT_TESTS)
    _yelt_fuzz_replay_entry(NAME ${F_NAME} SOURCES ${F_SOURCES} LIBS ${F_LIBS})
    string(REGEX REPLACE "/.*" "" area "${folder}")
    add_test(NAME fuzz.${F_NAME}
      COMMAND yelt_fuzz_replay ${F_NAME} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${F_NAME}
        ${CMAKE_CURRENT_SOURCE_DIR}/crashes/${F_NAME})
    set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS "fuzz;${area}")
  endif()
endfunction()

if(YELT_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(YELT_BENCH)
  find_package(benchmark REQUIRED)
endif()

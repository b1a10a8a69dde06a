# The allocation counter replaces operator new for the whole program: link it
# only into programs that count allocations. Tests and benchmarks include this
# file; the first one defines the target.
include_guard(GLOBAL)
add_library(yelt_allocation_counter OBJECT ${CMAKE_CURRENT_LIST_DIR}/allocation_counter.cpp)
target_include_directories(yelt_allocation_counter PUBLIC ${PROJECT_SOURCE_DIR})
yelt_warnings(yelt_allocation_counter)
# The counting operator new pairs malloc with free; g++ cannot see that.
target_compile_options(yelt_allocation_counter PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)

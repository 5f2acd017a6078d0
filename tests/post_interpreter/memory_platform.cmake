# The in-memory platform of kelv's tests and fuzz targets. Both folders include this file (a
# fuzzing build has no tests); the first one defines the library.
include_guard(GLOBAL)
add_library(kelv_memory_platform STATIC ${CMAKE_CURRENT_LIST_DIR}/memory_platform.cpp)
target_link_libraries(kelv_memory_platform PUBLIC kelv_platform)
target_include_directories(kelv_memory_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR})

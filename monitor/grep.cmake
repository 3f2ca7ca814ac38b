# The grep engine: searches stored log files, keeps the search history and options.
add_library(grep STATIC
    ${CMAKE_CURRENT_LIST_DIR}/grep.cpp
    ${CMAKE_CURRENT_LIST_DIR}/grep_search.cpp)
target_include_directories(grep PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(grep PUBLIC utility)

logvane_add_gtest(grep_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/grep_test.cpp
    LIBS grep)

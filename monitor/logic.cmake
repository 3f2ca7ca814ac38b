# The Qt-free decisions behind the monitor's window (pages, search, time scheme, what the
# Options and Grep dialogs decide), tested without a display.
add_library(monitor_logic STATIC
    ${CMAKE_CURRENT_LIST_DIR}/page_logic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_lines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_marker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialog_logic.cpp)
target_include_directories(monitor_logic PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(monitor_logic PUBLIC grep utility)

logvane_add_gtest(monitor_logic_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_logic_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/page_lines_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/line_marker_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/dialog_logic_test.cpp
    LIBS monitor_logic
    LABELS threaded)

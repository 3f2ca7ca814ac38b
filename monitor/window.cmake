# The monitor's window: the Qt-free decisions behind its pages, search and time scheme
# (monitor_logic, tested without a display), and the Qt Widgets layer over them.
add_library(monitor_logic STATIC page_logic.cpp)
target_include_directories(monitor_logic PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(monitor_logic PUBLIC utility)

logvane_add_gtest(monitor_logic_tests
    SOURCES page_logic_test.cpp
    LIBS monitor_logic)

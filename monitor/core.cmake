# The monitor's Qt-free core (start and stop order, running without a window) and the
# `logvane` executable.
add_library(monitor_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/monitor_core.cpp
    ${CMAKE_CURRENT_LIST_DIR}/display_probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/monitor_options.cpp)
target_include_directories(monitor_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(monitor_core PUBLIC reception storage settings relay utility Threads::Threads)

add_executable(logvane ${CMAKE_CURRENT_LIST_DIR}/logvane_main.cpp)
target_link_libraries(logvane PRIVATE monitor_core)
logvane_add_version_block(logvane "logvane" "Logvane log monitor")

logvane_add_gtest(monitor_core_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitor_core_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/monitor_options_test.cpp
    LIBS monitor_core
    LABELS threaded)

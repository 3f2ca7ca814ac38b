# End-to-end tests of the logvane executable: real process, real datagrams, real files.
if(TARGET logvane AND TARGET logvane-send AND TARGET logbale)
    logvane_add_gtest(monitor_e2e_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitor_e2e_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/forward_e2e_test.cpp
        LIBS utility
        LABELS threaded)
    add_dependencies(monitor_e2e_tests logvane logvane-send logbale test_collector)
    target_include_directories(monitor_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(monitor_e2e_tests PRIVATE LOGVANE_PATH="$<TARGET_FILE:logvane>"
        LOGVANE_SEND_PATH="$<TARGET_FILE:logvane-send>" LOGBALE_PATH="$<TARGET_FILE:logbale>"
        COLLECTOR_ROOT="${CMAKE_BINARY_DIR}/collector")
endif()

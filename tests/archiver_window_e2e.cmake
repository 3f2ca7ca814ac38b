# End to end: the monitor's Tool > Logbale starts the real archiver, which opens its window.
if(TARGET monitor_window AND TARGET logbale AND TARGET logbale_window)
    logvane_add_gtest(archiver_window_e2e_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/archiver_window_e2e_test.cpp
        LIBS monitor_window
        QT)
    add_dependencies(archiver_window_e2e_tests logbale logbale_window)
    target_include_directories(archiver_window_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(archiver_window_e2e_tests PRIVATE
        LOGBALE_PATH="$<TARGET_FILE:logbale>"
        LOGBALE_WINDOW_MODULE_PATH="$<TARGET_FILE:logbale_window>")
endif()

# The monitor's window: the Qt-free decisions behind its pages, search and time scheme
# (monitor_logic, tested without a display), and the Qt Widgets layer over them.
add_library(monitor_logic STATIC page_logic.cpp)
target_include_directories(monitor_logic PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(monitor_logic PUBLIC utility)

logvane_add_gtest(monitor_logic_tests
    SOURCES page_logic_test.cpp
    LIBS monitor_logic
    LABELS threaded)

if(LOGVANE_WITH_QT)
    # The window layer: thin Qt Widgets over monitor_logic and the reception core.
    add_library(monitor_window STATIC
        dialog_list_box.cpp
        view_container.cpp
        logvane_view.cpp
        main_frame.cpp
        about_dialog.cpp
        window_app.cpp
        resources/logvane.qrc)
    set_target_properties(monitor_window PROPERTIES AUTOMOC ON AUTORCC ON)
    target_link_libraries(monitor_window PUBLIC monitor_logic monitor_core reception settings storage utility
        Qt6::Widgets)
endif()

if(LOGVANE_WITH_QT)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    logvane_add_gtest(monitor_window_tests
        SOURCES window_test.cpp
        LIBS monitor_window Qt6::Test
        QT)
    # The About box reads the version strings of the running file: give the tests some.
    logvane_add_version_block(monitor_window_tests "logvane" "Logvane window tests")
endif()

# With the window layer, `logvane` opens its window when a display is there; the code that
# chooses lives in logvane_main.cpp behind LOGVANE_WITH_WINDOW, so a build without Qt stays
# windowless and never links Qt.
if(LOGVANE_WITH_QT AND TARGET logvane)
    target_link_libraries(logvane PRIVATE monitor_window)
    target_compile_definitions(logvane PRIVATE LOGVANE_WITH_WINDOW)
endif()

if(LOGVANE_WITH_QT AND TARGET logvane)
    # The window tests also run the real executable.
    add_dependencies(monitor_window_tests logvane)
    target_compile_definitions(monitor_window_tests PRIVATE LOGVANE_BIN="$<TARGET_FILE:logvane>")
endif()

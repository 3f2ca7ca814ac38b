# The monitor's window: the Qt-free decisions behind its pages, search and time scheme
# (monitor_logic, tested without a display), and the Qt Widgets layer over them.
add_library(monitor_logic STATIC page_logic.cpp)
target_include_directories(monitor_logic PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(monitor_logic PUBLIC utility)

logvane_add_gtest(monitor_logic_tests
    SOURCES page_logic_test.cpp
    LIBS monitor_logic)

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
    target_link_libraries(monitor_window PUBLIC monitor_logic reception settings storage utility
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

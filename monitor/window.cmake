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

# With the window layer, `logvane` opens its window when a display is there. The window layer
# is the module liblogvane_window.so beside `logvane` (both ship in one folder), which logvane
# loads only then (code in logvane_main.cpp behind LOGVANE_WINDOW_MODULE): logvane links no Qt,
# and a build without Qt has no module and stays windowless.
if(LOGVANE_WITH_QT AND TARGET logvane)
    # The module is built from the same static libraries as the window tests use, so they must
    # be position-independent.
    foreach(lib monitor_window monitor_logic monitor_core reception storage settings utility)
        if(TARGET ${lib})
            set_property(TARGET ${lib} PROPERTY POSITION_INDEPENDENT_CODE ON)
        endif()
    endforeach()
    add_library(logvane_window MODULE window_module.cpp)
    set_target_properties(logvane_window PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(logvane_window PRIVATE monitor_window)
    # Only the entry point is exported; the module's own copies of the core libraries stay
    # inside it.
    target_link_options(logvane_window PRIVATE LINKER:--exclude-libs,ALL LINKER:--no-undefined)

    add_dependencies(logvane logvane_window)
    target_link_libraries(logvane PRIVATE ${CMAKE_DL_LIBS})
    target_compile_definitions(logvane PRIVATE
        LOGVANE_WINDOW_MODULE="$<TARGET_FILE_NAME:logvane_window>")

    # The window tests also run the real executable, with and without the module beside it.
    add_dependencies(monitor_window_tests logvane logvane_window)
    target_compile_definitions(monitor_window_tests PRIVATE
        LOGVANE_BIN="$<TARGET_FILE:logvane>"
        LOGVANE_WINDOW_MODULE_PATH="$<TARGET_FILE:logvane_window>")
endif()

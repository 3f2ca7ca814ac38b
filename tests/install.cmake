# The installation and the Debian package, built from this build folder into temporary
# folders (never into the system), and the installed programs run from there.
if(TARGET logvane AND TARGET logbale AND TARGET logvane-send AND TARGET logvane_window)
    logvane_add_gtest(install_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp
        LIBS utility)
    add_dependencies(install_tests logvane logbale logvane-send logvane_window man_pages)
    if(TARGET logbale_window)
        add_dependencies(install_tests logbale_window)
    endif()
    target_include_directories(install_tests PRIVATE ${PROJECT_SOURCE_DIR})
    # The file names of the window modules, separated by commas.
    set(installed_modules "")
    foreach(module logvane_window logbale_window)
        if(TARGET ${module})
            list(APPEND installed_modules "$<TARGET_FILE_NAME:${module}>")
        endif()
    endforeach()
    list(JOIN installed_modules "," installed_modules)
    target_compile_definitions(install_tests PRIVATE
        BUILD_DIR="${CMAKE_BINARY_DIR}"
        CMAKE_COMMAND="${CMAKE_COMMAND}"
        CPACK_COMMAND="${CMAKE_CPACK_COMMAND}"
        PROJECT_VERSION="${PROJECT_VERSION}"
        MONITOR_APP_ID="${LOGVANE_MONITOR_APP_ID}"
        ARCHIVER_APP_ID="${LOGVANE_ARCHIVER_APP_ID}"
        USER_UNIT_DIR="${LOGVANE_USER_UNIT_DIR}"
        INSTALLED_MODULES="${installed_modules}")
endif()

# logvane_add_gtest(<target> SOURCES <files...> LIBS <libs...> [LABELS <labels...>]
#                   [ENVIRONMENT <NAME=value...>] [QT])
#
# One GoogleTest binary per library; each case becomes its own CTest test.
# LABELS "threaded" marks binaries that also run under ThreadSanitizer.
# QT marks binaries that create widgets: they run on Qt's offscreen platform and are
# discovered just before they run, so that building never needs a display.
function(logvane_add_gtest target)
    cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${target} ${T_SOURCES})
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(props LABELS "${T_LABELS}" TIMEOUT 300)
    set(environment ${T_ENVIRONMENT})
    if(T_QT)
        list(APPEND environment "QT_QPA_PLATFORM=offscreen")
    endif()
    if(environment)
        list(APPEND props ENVIRONMENT "${environment}")
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${props})
endfunction()

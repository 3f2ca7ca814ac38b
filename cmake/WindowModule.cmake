# logvane_add_window_module(<module> PROGRAM <executable> WINDOW <static library>
#                           DEFINITION <name> PIC <libraries...>)
#
# A program's window layer as a module (lib<module>.so) beside the program in the build folder,
# which the program loads by exact path only when it opens a window, so the program itself links
# no Qt. The module is window_module.cpp of the calling folder over the static library WINDOW;
# only its entry point is exported, and its own copies of the core libraries stay inside it.
# The program learns the module's file name from the compile definition DEFINITION. PIC lists
# the static libraries the module is built from, which must then be position-independent.
function(logvane_add_window_module module)
    cmake_parse_arguments(M "" "PROGRAM;WINDOW;DEFINITION" "PIC" ${ARGN})
    foreach(lib ${M_WINDOW} ${M_PIC})
        set_property(TARGET ${lib} PROPERTY POSITION_INDEPENDENT_CODE ON)
    endforeach()
    add_library(${module} MODULE window_module.cpp)
    set_target_properties(${module} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${module} PRIVATE ${M_WINDOW})
    target_link_options(${module} PRIVATE LINKER:--exclude-libs,ALL LINKER:--no-undefined)
    add_dependencies(${M_PROGRAM} ${module})
    target_compile_definitions(${M_PROGRAM} PRIVATE
        ${M_DEFINITION}="$<TARGET_FILE_NAME:${module}>")
endfunction()

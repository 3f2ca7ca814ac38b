# One set of warnings for every target of the project: the interface library logvane_warnings,
# which logvane_apply_warnings() links into each library and executable once all folders are
# added. With LOGVANE_WERROR (CI) every warning fails the build, except the few diagnostics that
# GCC 12 reports falsely from inside libstdc++ in optimised builds, which stay warnings by name.
option(LOGVANE_WERROR "Treat warnings as errors" OFF)

add_library(logvane_warnings INTERFACE)
target_compile_options(logvane_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast)
if(LOGVANE_WERROR)
    target_compile_options(logvane_warnings INTERFACE
        -Werror
        # False positives from inside libstdc++'s inlined std::string and std::vector code.
        -Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=array-bounds
        -Wno-error=maybe-uninitialized)
endif()

# Links logvane_warnings into every library and executable defined in `dir` and below.
function(logvane_apply_warnings dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
            target_link_libraries(${target} PRIVATE logvane_warnings)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        logvane_apply_warnings(${subdir})
    endforeach()
endfunction()

# logvane_add_version_block(<target> <original-file-name> <description>)
#
# Generates a small source file that places the program's version strings
# ("FileVersion", "LegalCopyright", ...) into the ELF section "orvex_version" of the
# executable, where UtilsLib::LoadVersionInfo reads them back from the file.
set(LOGVANE_FILE_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(LOGVANE_COPYRIGHT "Copyright (C) 2026 Orvex")

function(logvane_add_version_block target original_name description)
    set(VB_ORIGINAL_NAME "${original_name}")
    set(VB_DESCRIPTION "${description}")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version_block.cpp.in ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()

# logvane_add_version_block(<target> <original-file-name> <description>)
#
# Generates a small source file that places the program's version strings
# ("FileVersion", "LegalCopyright", ...) into the ELF section "orvex_version" of the
# executable, where UtilsLib::LoadVersionInfo reads them back from the file.
#
# LOGVANE_VERSION_TEXT is the one version text people read: `--version` prints it (read back
# from FileVersion, the same numbers with commas) and the man pages carry it in their title.
set(LOGVANE_VERSION_TEXT
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
string(REPLACE "." "," LOGVANE_FILE_VERSION "${LOGVANE_VERSION_TEXT}")
set(LOGVANE_COPYRIGHT "Copyright (C) 2026 Orvex")

function(logvane_add_version_block target original_name description)
    set(VB_ORIGINAL_NAME "${original_name}")
    set(VB_DESCRIPTION "${description}")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version_block.cpp.in ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()

# Where an installation puts things, below the prefix. Paths come from GNUInstallDirs, except:
#
# - The window modules go to <prefix>/lib/logvane/ (a program's private folder, not the
#   multiarch library folder), because the programs look for them there by exact path:
#   ../lib/logvane/ from their own folder (UtilsLib::kInstalledModuleFolder).
# - The user unit folder is systemd's own (pkg-config), made relative to systemd's prefix so
#   that it lands below the install prefix; else lib/systemd/user.
include(GNUInstallDirs)

set(LOGVANE_INSTALL_MODULEDIR lib/logvane)
file(RELATIVE_PATH module_from_bin /p/${CMAKE_INSTALL_BINDIR} /p/${LOGVANE_INSTALL_MODULEDIR})
if(NOT module_from_bin STREQUAL "../lib/logvane")
    message(FATAL_ERROR "The programs find their modules in ../lib/logvane from their own folder; "
        "CMAKE_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR} puts them elsewhere (${module_from_bin}).")
endif()

set(LOGVANE_USER_UNIT_DIR lib/systemd/user)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_get_variable(systemd_user_unit_dir systemd systemduserunitdir)
    pkg_get_variable(systemd_prefix systemd prefix)
    if(systemd_prefix AND systemd_user_unit_dir MATCHES "^${systemd_prefix}/(.+)$")
        set(LOGVANE_USER_UNIT_DIR ${CMAKE_MATCH_1})
    endif()
endif()

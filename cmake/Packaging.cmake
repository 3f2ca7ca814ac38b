# `make package` (CPack): one Debian package "logvane" of everything `cmake --install` puts in
# place, installed below /usr. Its runtime dependencies are computed from the programs and
# modules by dpkg-shlibdeps; the version is the project's.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME logvane)
set(CPACK_PACKAGE_VENDOR Orvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Orvex <packages@orvex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "UDP log monitor with a tray window, daily log files and an archiver")
# One argument: separate strings would become a CMake list, joined with ";".
set(CPACK_PACKAGE_DESCRIPTION "logvane receives plain-text log lines as UDP datagrams, routes \
them to up to 20 channels by a two-character prefix, shows them live in a tabbed window in the \
tray and writes them to daily log files per channel, which it deletes after the channel's days \
to keep and hands to logbale, the archiver, which packs log files into ZIP archives.
logvane also runs without a window, as a systemd user service. logvane-send sends log lines \
from the shell.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform: both windows run in Wayland sessions; Qt's SVG icon engine draws their
# icons (the libraries find no trace of either, since Qt loads them as plugins). xdg-open is
# the default external editor.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The DEB generator installs into its staging folder through DESTDIR, with CMAKE_INSTALL_PREFIX
# /usr, so that the desktop entries and the unit written while installing name /usr/bin.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

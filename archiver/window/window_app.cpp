#include "archiver/window/window_app.h"

#include <QApplication>

#include "archiver/archiver_setting.h"
#include "archiver/window/main_frame.h"
#include "utility/file_util.h"

int RunArchiverWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Logbale");
    // The desktop entry's name: Wayland shows the icon of the entry with this name.
    QGuiApplication::setDesktopFileName(LOGBALE_DESKTOP_ID);

    ArchiverSettings settings;
    LoadArchiverSettings(settings, UtilsLib::GetModulePath(), GetCurrentFolder());
    CMainFrame frame(settings);
    frame.show();
    return app.exec();
}

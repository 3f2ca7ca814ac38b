#include "archiver/window/window_app.h"

#include <QApplication>

#include "archiver/archiver_setting.h"
#include "archiver/window/main_frame.h"
#include "utility/file_util.h"

int RunArchiverWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Logbale");

    ArchiverSettings settings;
    LoadArchiverSettings(settings, UtilsLib::GetModulePath(), GetCurrentFolder());
    CMainFrame frame(settings);
    frame.show();
    return app.exec();
}

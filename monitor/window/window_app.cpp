#include "monitor/window/window_app.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "monitor/monitor_core.h"
#include "monitor/monitor_options.h"
#include "monitor/self_restart.h"
#include "monitor/stop_signals.h"
#include "monitor/window/logvane_view.h"
#include "monitor/window/main_frame.h"
#include "monitor/window/settings_rewrite_box.h"
#include "settings/setting.h"
#include "utility/window/program_icon.h"

int RunWindowed(int argc, char** argv, const CSetting& settings, const MonitorOptions& options,
                const std::string& settings_problem,
                const std::vector<std::string>& settings_changes) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Logvane");
    // The desktop entry's name: Wayland shows the icon of the entry with this name.
    QGuiApplication::setDesktopFileName(LOGVANE_DESKTOP_ID);
    QApplication::setQuitOnLastWindowClosed(false);  // the window hides; Exit ends the program
    QApplication::setWindowIcon(ProgramIcon("logvane"));

    // SIGINT, SIGTERM and SIGHUP reach the event loop through a pipe and become Exit.
    CStopSignals stop_signals;
    auto frame = std::make_unique<CMainFrame>(QSystemTrayIcon::isSystemTrayAvailable());
    QObject::connect(frame.get(), &CMainFrame::stopped, &app, &QApplication::quit,
                     Qt::QueuedConnection);

    std::unique_ptr<QSocketNotifier> signal_notifier;
    if (stop_signals.GetHandle() >= 0) {
        signal_notifier =
            std::make_unique<QSocketNotifier>(stop_signals.GetHandle(), QSocketNotifier::Read);
        QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, frame.get(), [&] {
            switch (stop_signals.Take()) {
                case CStopSignals::Request::kStop:
                    frame->RequestStop();
                    break;
                case CStopSignals::Request::kRestart:
                    frame->RequestRestart();
                    break;
                case CStopSignals::Request::kNone:
                    break;
            }
        });
    }

    frame->Start(settings, options.forward);
    if (!settings_problem.empty()) {
        // The sentence begins a line of its own here, not after "logvane: ".
        std::string text = settings_problem + ".";
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        frame->View()->ShowNotice("settingsNotKeptMessage", text);
    }
    if (!settings_changes.empty()) {
        QTimer::singleShot(0, frame.get(), [&frame, &settings_changes] {
            ShowSettingsRewriteBox(frame.get(), GetIniPath(), settings_changes);
        });
    }
    app.exec();
    // Should the event loop end any other way, finish the stop handshake before the core goes:
    // the workers use it until they are stopped.
    if (!frame->IsClosed()) {
        frame->RequestStop();
        while (!frame->IsClosed()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    signal_notifier.reset();

    CMonitorCore& core = *frame->View()->Core();
    const bool complete = core.FlushEverything();
    if (!complete) core.ReportUnwritten();
    const bool restart = core.IsRestarting();
    UtilsLib::UniqueFd endpoint(restart ? core.TakeEndpoint().Release() : -1);
    const uint32_t drop_reading = core.GetReceiver().GetLastDropReading();
    frame.reset();
    if (restart) {
        std::fprintf(stderr, "logvane: restarting\n");
        HandOverEndpoint(UtilsLib::UniqueFd(endpoint.Release()), drop_reading);
        return kRunRestart;
    }
    return complete ? 0 : 1;
}

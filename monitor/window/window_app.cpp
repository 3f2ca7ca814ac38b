#include "monitor/window/window_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "monitor/window/logvane_view.h"
#include "monitor/window/main_frame.h"
#include "monitor/monitor_core.h"
#include "settings/setting.h"

namespace {

// Termination signals reach the window thread through a pipe: the handler only writes a byte,
// and the event loop turns it into Exit.
int g_signal_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

// Installs the handlers for as long as it lives, and restores the previous ones.
class SignalsAsExit {
public:
    SignalsAsExit() {
        if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action = {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &action, &m_previous[i]);
        }
        m_installed = true;
    }
    ~SignalsAsExit() {
        if (!m_installed) return;
        for (size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
        ::close(g_signal_pipe[0]);
        ::close(g_signal_pipe[1]);
        g_signal_pipe[0] = g_signal_pipe[1] = -1;
    }
    SignalsAsExit(const SignalsAsExit&) = delete;
    SignalsAsExit& operator=(const SignalsAsExit&) = delete;

    int ReadEnd() const { return m_installed ? g_signal_pipe[0] : -1; }

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> m_previous{};
    bool m_installed = false;
};

}  // namespace

int RunWindowed(int argc, char** argv, const CSetting& settings) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Logvane");
    // The desktop entry's name: Wayland shows the icon of the entry with this name.
    QGuiApplication::setDesktopFileName(LOGVANE_DESKTOP_ID);
    QApplication::setQuitOnLastWindowClosed(false);  // the window hides; Exit ends the program
    QApplication::setWindowIcon(QIcon(":/logvane/logvane.png"));

    SignalsAsExit signals_as_exit;
    auto frame = std::make_unique<CMainFrame>(QSystemTrayIcon::isSystemTrayAvailable());
    QObject::connect(frame.get(), &CMainFrame::stopped, &app, &QApplication::quit,
                     Qt::QueuedConnection);

    std::unique_ptr<QSocketNotifier> signal_notifier;
    if (signals_as_exit.ReadEnd() >= 0) {
        signal_notifier =
            std::make_unique<QSocketNotifier>(signals_as_exit.ReadEnd(), QSocketNotifier::Read);
        QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, frame.get(), [&] {
            char bytes[16];
            while (::read(signals_as_exit.ReadEnd(), bytes, sizeof bytes) > 0) {
            }
            frame->RequestStop();
        });
    }

    frame->Start(settings);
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
    frame.reset();
    return complete ? 0 : 1;
}

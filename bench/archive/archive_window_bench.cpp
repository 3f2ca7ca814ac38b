// The archiver's window doing one Save, offscreen, in a process of its own (started by
// archive_bench, which measures its time and peak memory):
//
//   archive_window_bench <log root> <save folder> <report file> [<cancel after ms>]
//
// The form is built over channel 0 ("MAIN_LOG" below the log root) with today in both day
// pickers, and Save is clicked. A timer on the window thread fires every 2 ms and records the
// longest gap between its firings: how long the window thread was kept from its events. On a
// busy machine much of such a gap is time the thread was ready but had no processor, which
// the kernel counts apart (/proc/thread-self/schedstat, time waiting on a run queue); the
// longest gap without that time is what the program itself held the thread for. With a
// cancel time, Cancel is clicked that long after the dialog first showed an entry, and the
// time until the dialog has closed is recorded. The report file gets one line:
//
//   <save s> <longest gap ms> <longest own stall ms> <status updates> <cancel ms or -1>
//   <result>

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "archiver/archiver_setting.h"
#include "archiver/window/dialog_zip_status.h"
#include "archiver/window/logbale_view.h"
#include "archiver/window/main_frame.h"

namespace {

// Nanoseconds this thread has spent ready to run but waiting for a processor.
long long RunQueueWait() {
    std::ifstream in("/proc/thread-self/schedstat");
    long long on_cpu = 0, waiting = 0;
    in >> on_cpu >> waiting;
    return waiting;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <log root> <save folder> <report file> [<cancel ms>]\n",
                     argv[0]);
        return 2;
    }
    const int cancel_after = argc > 4 ? std::atoi(argv[4]) : -1;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    ArchiverSettings settings;
    settings.log_max = 1;
    settings.log_root = argv[1];
    settings.dir_names[0] = "MAIN_LOG";
    settings.captions[0] = "Main";
    settings.save_path = argv[2];
    CMainFrame frame(settings);
    frame.show();
    CLogbaleView* view = frame.View();
    view->findChild<QDateEdit*>("firstDayEdit")->setDate(QDate::currentDate());
    view->findChild<QDateEdit*>("lastDayEdit")->setDate(QDate::currentDate());

    // The window thread's heartbeat.
    QElapsedTimer beat_clock;
    qint64 last_beat = -1;
    long long last_wait = 0;
    qint64 longest_gap = 0;
    long long longest_own = 0;
    QTimer heartbeat;
    heartbeat.setInterval(2);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = beat_clock.nsecsElapsed();
        const long long wait = RunQueueWait();
        if (last_beat >= 0) {
            longest_gap = std::max(longest_gap, now - last_beat);
            longest_own = std::max(longest_own, (now - last_beat) - (wait - last_wait));
        }
        last_beat = now;
        last_wait = wait;
    });

    int updates = 0;
    qint64 cancel_clicked = -1;
    qint64 cancel_latency = -1;
    ZipResult result = ZipResult::kEmptyList;
    QElapsedTimer save_clock;
    QObject::connect(view, &CLogbaleView::progressDialogOpened, view, [&](CDialogZipStatus* d) {
        QObject::connect(d, &CDialogZipStatus::statusShown, d, [&, d](const QString& text) {
            ++updates;
            if (cancel_after >= 0 && cancel_clicked < 0 && !text.isEmpty()) {
                cancel_clicked = 0;
                QTimer::singleShot(cancel_after, d, [&, d] {
                    cancel_clicked = save_clock.nsecsElapsed();
                    d->findChild<QPushButton*>("cancelButton")->click();
                });
            }
        });
        QObject::connect(d, &QDialog::finished, d, [&, d] {
            if (cancel_clicked > 0) cancel_latency = save_clock.nsecsElapsed() - cancel_clicked;
            result = d->Result();
        });
    });

    double save_seconds = 0;
    QTimer::singleShot(0, [&] {
        beat_clock.start();
        heartbeat.start();
        save_clock.start();
        view->Save();
        save_seconds = save_clock.nsecsElapsed() / 1e9;
        heartbeat.stop();
        app.quit();
    });
    app.exec();

    FILE* report = std::fopen(argv[3], "w");
    if (report == nullptr) return 1;
    std::fprintf(report, "%.6f %.3f %.3f %d %.3f %d\n", save_seconds, longest_gap / 1e6,
                 longest_own / 1e6, updates, cancel_latency < 0 ? -1.0 : cancel_latency / 1e6,
                 static_cast<int>(result));
    std::fclose(report);
    return result == ZipResult::kWritten || (cancel_after >= 0 && result == ZipResult::kCancelled)
               ? 0
               : 1;
}

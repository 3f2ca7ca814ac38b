#pragma once

#include <QIcon>
#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/window_logic/rate_buckets.h"
#include "monitor/window_logic/unseen_state.h"

class CLogvaneView;
class CRateChart;
class CStatusField;
class QLabel;
class QMainWindow;
class QSystemTrayIcon;
class QListWidget;
class QTabWidget;
class QTimer;
struct CSetting;

// What the window tells at a glance, over the counting in monitor/window_logic: unseen lines
// and errors in the tab captions, the tray icon and its tooltip; and a status bar with the
// shown channel's lines per second, its lines today, its current file and size, the free
// space of the log disk, the datagrams the system dropped, and the chart of its rate over ten
// minutes. Lines are counted from the message manager's per-channel counts (every line, also
// in a flood that the page cannot show whole) and their levels as they reach the pages.
// Everything is refreshed twice a second and whenever a page is shown. Window thread only.
class CGlance : public QObject {
    Q_OBJECT
public:
    // Adds the status bar and, above it, the chart's row to `frame`, and wires itself to `view`'s
    // tabs and pages (channels made already) and to `tray` (null without a tray). Owned by `frame`.
    CGlance(QMainWindow* frame, CLogvaneView* view, QSystemTrayIcon* tray,
            const CSetting& settings);

    // Recounts, repaints the chart and updates captions, tray and status bar now.
    void Refresh();
    const monitor::UnseenState& Unseen() const { return m_unseen; }
    CRateChart* Chart() const { return m_chart; }

private:
    void OnPageFlushed(int page, size_t taken);
    void UpdateShown();
    void UpdateCaptions();
    void UpdateStatus(int64_t now);
    void JumpTo(const monitor::RateBucket& bucket);

    struct Channel {
        monitor::RateBuckets rate;
        monitor::DayCount today;
        uint64_t counted = 0;  // the manager's line count at the last refresh
        uint64_t sent = 0;     // and its count of the lines senders sent (GetSentLineCount)
        int64_t appended = 0;  // lines ever taken into the page (running line numbers)
        std::string caption;
    };

    QMainWindow* m_frame;
    CLogvaneView* m_view;
    QSystemTrayIcon* m_tray;
    QTabWidget* m_tabs;
    QListWidget* m_list;  // the channel list that stands in for the tab row, if any
    std::string m_log_root;
    std::vector<Channel> m_channels;
    monitor::UnseenState m_unseen;
    QIcon m_icon;
    QIcon m_error_icon;
    bool m_tray_error = false;
    int64_t m_space_checked = 0;

    CRateChart* m_chart;
    QLabel* m_rate;
    QLabel* m_today;
    CStatusField* m_file;
    QLabel* m_free;
    QLabel* m_dropped;
    QTimer* m_timer;
};

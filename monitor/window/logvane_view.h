#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/forward_config.h"
#include "monitor/window/view_container.h"
#include "monitor/window_logic/bookmarks.h"
#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/row_marks.h"

class CChannelTabs;
class CMonitorCore;
struct CSetting;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

// The monitor's main form: one tab and page per channel (the tabs grow with the window), and
// below them the Search and Timescheme groups, Auto Scroll, Clear, Top Most and the hidden
// version label, which keep their horizontal place and follow the bottom edge. It owns the
// monitor core (message manager, log file writers, receive and tick workers) and runs the
// tick work.
class CLogvaneView : public QWidget {
    Q_OBJECT
public:
    using Notify = std::function<void()>;

    explicit CLogvaneView(QWidget* parent = nullptr);
    // Destroys the core, whose message manager writes every channel's waiting lines to its
    // file. The workers must have been stopped before (the frame's stop sequence does that).
    ~CLogvaneView() override;

    // Makes the core (forwarding lines as `forward` says) and the tabs, pages and log file
    // writers of the channels below `settings.LogMax` (settings already loaded). Call once,
    // before StartWorkers.
    void CreateChannels(const CSetting& settings, CForwardConfig forward = {});
    // Starts the receive thread, waits up to 2,000 ms for its endpoint, shows page 0, writes
    // the start line (and tells when the endpoint could not be opened) and starts the ticker,
    // whose ticks run OnTick on this window's thread (the ticker waits for each). Each worker
    // calls `on_worker_stopped` once after a stop request, from its own thread.
    void StartWorkers(Notify on_worker_stopped);
    // The tick: one step of the page refresh pass, then one step of the log file schedule.
    void OnTick();
    CViewContainer& Pages() { return m_pages; }
    // The core; nullptr before CreateChannels.
    CMonitorCore* Core() const { return m_core.get(); }

    // Menu commands on the shown channel and the program's files. When nothing can open the
    // file or folder (no editor starts, no opener on the desktop), a message box says why.
    void OpenLogFile();
    void OpenLogDirectory();
    void OpenIniFile();
    void RunArchiver();
    // Edit > Options: runs the Options dialog; after OK every page shows the new font. True
    // when the dialog ended with OK.
    bool ShowOptions();
    // File > Grep: runs the Grep dialog on the shown channel's folder.
    void ShowGrep();
    // True when the archiver exists beside the monitor (the Tool item is enabled).
    bool IsArchiverAvailable() const;

    // The highlight rules dialog (Edit menu): on OK the rules are saved to their file and
    // every page is repainted with them.
    void EditHighlightRules();
    // The highlight rules every page is painted with.
    const monitor::LineMarker& Marker() const { return m_marker; }
    // Uses `settings` on every page (refused like the dialog refuses: the message, and
    // nothing changes). Does not save them.
    std::optional<std::string> SetHighlightSettings(const monitor::HighlightSettings& settings);

    // Shows `text` in a warning box named `name` that does not wait for an answer (the
    // workers go on meanwhile) and goes when it is closed.
    void ShowNotice(const char* name, const std::string& text);

    // Search and time scheme on the shown page (also the buttons' actions). The search
    // starts at the line the user picked, or at the first line in view; it wraps at the end
    // of the page and says so beside the buttons with the hit's place ("3 of 17"), and every
    // hit on the page is highlighted. Enter in the search box and F3 are Find Next,
    // Shift+F3 Find Previous, Ctrl+F goes to the search box.
    void FindInPage(int direction);
    // Next and previous error, warning or bookmark on the shown page (Edit menu, F8, F7, F2 and
    // with Shift the previous): selects the row and says in the status bar which of how many
    // it is, that the jump wrapped at the page's end, or that the page has none.
    void JumpToMark(monitor::MarkKind kind, int direction);
    // Bookmarks the shown page's selected line or removes its bookmark (Edit menu, Ctrl+F2),
    // and saves the bookmarks; the status bar says what happened, and why when the bookmarks
    // could not be saved.
    void ToggleBookmark();
    // The bookmarks of every page, kept in their own file (monitor::Bookmarks::GetPath).
    const monitor::Bookmarks& Bookmarks() const { return m_bookmarks; }
    void SetStartTime();
    void SetEndTime();

protected:
    // Enter in the search box: Find Next, once (the box would hand the key on again).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    // The "All" page after the channels' tabs: every channel's lines in the order they arrive.
    void AddMergedPage(const CSetting& settings);
    void OnTabChanged(int index);
    void OnAutoScrollClicked(bool checked);
    // A move of the user on a page: Auto Scroll yields or comes back (monitor::AutoScrollAfter).
    void OnUserMoved(int move, bool at_end);
    void OnClearClicked();
    void OnTopMostClicked(bool checked);
    void UpdateElapsed();
    // Opens `path` through the desktop; a message box says why when that fails.
    void OpenOnDesktop(const std::string& path);
    void ShowOpenFailure(const std::string& text);
    // Says on stderr and in a notice that the UDP endpoint could not be opened, naming the
    // address, port and the system's reason.
    void ReportEndpointNotOpen();
    // Shows `text` in the frame's status bar for a while (nothing without a frame).
    void ShowStatus(const std::string& text);

    CViewContainer m_pages;
    monitor::LineMarker m_marker;
    monitor::Bookmarks m_bookmarks;
    std::unique_ptr<CMonitorCore> m_core;
    std::vector<std::string> m_history;  // search texts, most recent first (mirrors the combo)

    CChannelTabs* m_channels = nullptr;
    QTabWidget* m_tabs = nullptr;
    QComboBox* m_search_combo = nullptr;
    QCheckBox* m_match_case = nullptr;
    QLabel* m_search_status = nullptr;
    QLabel* m_start_time = nullptr;
    QLabel* m_end_time = nullptr;
    QLabel* m_elapsed_time = nullptr;
    QLabel* m_elapsed_seconds = nullptr;
    QCheckBox* m_auto_scroll = nullptr;
    QCheckBox* m_top_most = nullptr;
    QLabel* m_version = nullptr;
};

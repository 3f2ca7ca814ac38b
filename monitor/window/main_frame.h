#pragma once

#include <QMainWindow>

#include "monitor/forward_config.h"

class CGlance;
class CLogvaneView;
struct CSetting;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The monitor's main window around the form. It lives in the tray: minimising hides it, the
// tray icon's double-click or "Show Monitor" brings it back, and its close button does nothing.
// Exit (File menu, tray menu, or a termination signal) asks both workers to stop; when both
// have answered, the frame stops them, writes the stop line and closes. Without a tray the
// window is shown at start, minimising does not hide it and the close button minimises it.
// The window reopens where the user left it (monitor::LoadWindowPlace), and whenever it is
// shown again the shown page has the keyboard focus, so that Ctrl+C copies at once. The pages
// follow the desktop's colour scheme (a ColourSchemeWatcher, "colourSchemeWatcher").
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // `use_tray`: put an icon in the tray (normally when the desktop has one).
    explicit CMainFrame(bool use_tray, QWidget* parent = nullptr);
    // A frame that goes before its stop sequence has ended (an error path) finishes the stop
    // first, since the workers use the view until they are stopped.
    ~CMainFrame() override;

    // Makes the channels from `settings` (loaded), with lines forwarded as `forward` says,
    // starts the workers, sets the smallest size (small enough to dock beside an editor) and
    // the place of the last run. Shows the window only when there is no tray.
    void Start(const CSetting& settings, CForwardConfig forward = {});

    CLogvaneView* View() const { return m_view; }
    // Unseen counts, status bar and rate chart; nullptr before Start.
    CGlance* Glance() const { return m_glance; }
    bool HasTray() const { return m_tray != nullptr; }
    // True once the stop sequence has closed the window.
    bool IsClosed() const { return m_closed; }

    // Restores the window, shows it and brings it to the front.
    void ShowMonitor();
    // Exit: asks the receiver, then the ticker, to stop. Nothing else happens until both
    // have answered; asking again changes nothing.
    void RequestStop();
    // Restart (File menu, SIGUSR1): the stop of Exit, after which the program starts afresh
    // in the same process, keeping its UDP endpoint (CMonitorCore::RequestRestart).
    void RequestRestart();
    // A worker's answer (queued onto the window thread). On the second: the core stops both
    // threads and writes the stop line; the window closes. Later answers change nothing.
    void OnWorkerStopped();

signals:
    // The stop sequence has closed the window; the application may end.
    void stopped();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenus();
    // Adds the items that go to the next and previous error, warning and bookmark, and Toggle
    // Bookmark, to `menu`.
    void AddMarkActions(QMenu* menu);
    // Puts the window where the last run left it, fitted onto today's screens.
    void RestorePlace();
    // Keeps the window's place for the next run; says on stderr why it cannot.
    void SavePlace() const;
    // Gives the keyboard focus to the shown page's lines.
    void FocusPage();
    void ShowAbout();
    // Edit > Channels; "Restart now" there restarts as File > Restart does.
    void ShowChannels();

    CLogvaneView* m_view;
    QSystemTrayIcon* m_tray = nullptr;
    CGlance* m_glance = nullptr;
    QAction* m_archiver_action = nullptr;
    QAction* m_grep_action = nullptr;
    bool m_started = false;
    bool m_closing = false;
    bool m_closed = false;
};

/*
 * Puts the log view into a main window with menus and, on request, a tray icon, and carries the
 * program from start to orderly end. Start has the view make its channels and core, restores the
 * window's place and then starts the workers. Ending is a round trip: Exit only asks the core to
 * stop, the workers report back through calls queued to the window's thread, and OnWorkerStopped
 * queues the close once the core agrees. Until then closeEvent refuses to close, so m_closing
 * parts a user's close from the real one.
 */
#include "monitor/window/main_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeySequence>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "monitor/monitor_core.h"
#include "monitor/window/about_dialog.h"
#include "monitor/window/dialog_channels.h"
#include "monitor/window/dialog_list_box.h"
#include "monitor/window/glance.h"
#include "monitor/window/logvane_view.h"
#include "monitor/window_logic/window_place.h"
#include "settings/setting.h"
#include "utility/window/colour_scheme_watcher.h"
#include "utility/window/program_icon.h"

// The view must exist before BuildMenus, whose actions are connected to it, and before the colour
// scheme is handed to its pages. Whether there is a tray is settled here; the window itself stays
// hidden until Start or ShowMonitor shows it.
CMainFrame::CMainFrame(bool use_tray, QWidget* parent) : QMainWindow(parent) {
    // The icon lives in this library's resources, which a static library must load itself.
    Q_INIT_RESOURCE(logvane);
    setObjectName("mainFrame");
    setWindowTitle("Logvane");
    setWindowIcon(ProgramIcon("logvane"));
    // The monitor ends only through Exit. In the tray there is no close button; without one
    // the close button minimises, as a window that cannot hide must stay reachable.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint;
    if (!use_tray) flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    m_view = new CLogvaneView(this);
    setCentralWidget(m_view);
    BuildMenus();
    // The pages follow the desktop's colour scheme, live.
    auto* scheme = new ColourSchemeWatcher(this);
    // The signal below tells only of later changes, so the scheme in force now is set by hand
    // first.
    m_view->Pages().SetColourScheme(scheme->Scheme());
    connect(scheme, &ColourSchemeWatcher::schemeChanged, this,
            [this](UtilsLib::ColourScheme changed) { m_view->Pages().SetColourScheme(changed); });

    if (use_tray) {
        m_tray = new QSystemTrayIcon(ProgramIcon("logvane"), this);
        m_tray->setObjectName("trayIcon");
        m_tray->setToolTip("Logvane");
        // The frame is the menu's parent because setContextMenu does not take ownership of it.
        auto* menu = new QMenu(this);
        menu->setObjectName("trayMenu");
        QAction* show = menu->addAction("Show Monitor", this, &CMainFrame::ShowMonitor);
        show->setObjectName("showMonitorAction");
        menu->addSeparator();
        QAction* exit = menu->addAction("Exit", this, &CMainFrame::RequestStop);
        exit->setObjectName("trayExitAction");
        m_tray->setContextMenu(menu);
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Other kinds of activation, such as a single click, are ignored here.
                    if (reason == QSystemTrayIcon::DoubleClick) ShowMonitor();
                });
        m_tray->show();
    }
}

// A frame destroyed without an orderly close still has to stop its workers, as the view and its
// core go with the child widgets after this body. A frame never started, or already closed, has
// nothing to wait for.
CMainFrame::~CMainFrame() {
    if (!m_started || m_closed) return;
    RequestStop();
    QElapsedTimer waited;
    waited.start();
    // Waits for the core's word that the workers are done, not for the window to close, and gives
    // up after 5,000 ms.
    while (!m_closing && waited.elapsed() < 5000) {
        // The workers' reports are queued calls to this thread: without handling events here they
        // would not arrive and the wait would run its full time.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void CMainFrame::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("fileMenu");
    file->addAction("Open Log &File", m_view, &CLogvaneView::OpenLogFile)
        ->setObjectName("openLogFileAction");
    file->addAction("Open Log &Directory", m_view, &CLogvaneView::OpenLogDirectory)
        ->setObjectName("openLogDirectoryAction");
    file->addSeparator();
    m_grep_action = file->addAction("&Grep...", m_view, &CLogvaneView::ShowGrep);
    m_grep_action->setObjectName("grepAction");
    file->addSeparator();
    file->addAction("Open &Ini File", m_view, &CLogvaneView::OpenIniFile)
        ->setObjectName("openIniFileAction");
    file->addSeparator();
    file->addAction("&Restart", this, &CMainFrame::RequestRestart)->setObjectName("restartAction");
    file->addAction("E&xit", this, &CMainFrame::RequestStop)->setObjectName("exitAction");

    // Grep shows its result in the editor, so it needs one.
    m_grep_action->setEnabled(!GetSetting().Editor.empty());
    // The state is read again at each opening of the menu, so an editor set or removed in the
    // meantime counts without a restart.
    connect(file, &QMenu::aboutToShow, this,
            [this] { m_grep_action->setEnabled(!GetSetting().Editor.empty()); });

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->setObjectName("editMenu");
    edit->addAction("&Options...", m_view, &CLogvaneView::ShowOptions)
        ->setObjectName("optionsAction");
    edit->addSeparator();
    edit->addAction("&Highlight Rules...", m_view, &CLogvaneView::EditHighlightRules)
        ->setObjectName("highlightRulesAction");
    edit->addAction("&Channels...", this, &CMainFrame::ShowChannels)
        ->setObjectName("channelsAction");
    AddMarkActions(edit);

    QMenu* tool = menuBar()->addMenu("&Tool");
    tool->setObjectName("toolMenu");
    m_archiver_action = tool->addAction("&Logbale", m_view, &CLogvaneView::RunArchiver);
    m_archiver_action->setObjectName("archiverAction");
    m_archiver_action->setEnabled(m_view->IsArchiverAvailable());
    // Looked up again at each opening, as the archiver can appear or vanish while the monitor
    // runs.
    connect(tool, &QMenu::aboutToShow, this,
            [this] { m_archiver_action->setEnabled(m_view->IsArchiverAvailable()); });

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("helpMenu");
    help->addAction("&About Logvane...", this, &CMainFrame::ShowAbout)
        ->setObjectName("aboutAction");
}

// Builds the jump items from a table, each row giving one call of JumpToMark: Shift+F8 is the row
// with kError and -1. The order of the rows is the order in the menu.
void CMainFrame::AddMarkActions(QMenu* menu) {
    // The way through a long page: errors, warnings and bookmarks, apart from the designed items.
    struct Item {
        const char* text;
        const char* name;
        QKeySequence keys;
        monitor::MarkKind kind;
        int direction;
    };
    const Item items[] = {
        {"Next &Error", "nextErrorAction", QKeySequence(Qt::Key_F8), monitor::MarkKind::kError, 1},
        {"Previous E&rror", "previousErrorAction", QKeySequence(Qt::SHIFT | Qt::Key_F8),
         monitor::MarkKind::kError, -1},
        {"Next &Warning", "nextWarningAction", QKeySequence(Qt::Key_F7),
         monitor::MarkKind::kWarning, 1},
        {"Previous W&arning", "previousWarningAction", QKeySequence(Qt::SHIFT | Qt::Key_F7),
         monitor::MarkKind::kWarning, -1},
        {"Next &Bookmark", "nextBookmarkAction", QKeySequence(Qt::Key_F2),
         monitor::MarkKind::kBookmark, 1},
        {"Previous Boo&kmark", "previousBookmarkAction", QKeySequence(Qt::SHIFT | Qt::Key_F2),
         monitor::MarkKind::kBookmark, -1},
    };
    menu->addSeparator();
    for (const Item& item : items) {
        // True for one row only, Next Bookmark, so the separator and the toggle item come once,
        // between the warning jumps and the bookmark jumps.
        if (item.kind == monitor::MarkKind::kBookmark && item.direction > 0) {
            menu->addSeparator();
            QAction* toggle =
                menu->addAction("&Toggle Bookmark", m_view, &CLogvaneView::ToggleBookmark);
            toggle->setObjectName("toggleBookmarkAction");
            toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
        }
        // The lambda keeps its own copy of the row, because the table is gone when this method
        // returns; the texts in it are literals and live on.
        QAction* action = menu->addAction(
            item.text, m_view, [this, item] { m_view->JumpToMark(item.kind, item.direction); });
        action->setObjectName(item.name);
        action->setShortcut(item.keys);
    }
}

// The order matters: the channels come first because the core and pages are needed by what
// follows, and the workers start only when the window has its place. The exit and restart commands
// do nothing before this, as there is no core yet.
void CMainFrame::Start(const CSetting& settings, CForwardConfig forward) {
    m_view->CreateChannels(settings, std::move(forward));
    m_glance = new CGlance(this, m_view, m_tray, settings);
    m_started = true;
    // This size stays when no place was saved. The minimum set next must also come before
    // RestorePlace, which passes it on as the smallest size allowed.
    resize(sizeHint());
    // What the form needs, no more: small enough to dock beside an editor (monitor::kDockWidth).
    setMinimumSize(minimumSizeHint());
    RestorePlace();
    // The callback runs on a worker's thread, so it only queues OnWorkerStopped, which then runs
    // on the window's thread where the widgets may be touched.
    m_view->StartWorkers([this] {
        QMetaObject::invokeMethod(this, &CMainFrame::OnWorkerStopped, Qt::QueuedConnection);
    });
    // Without a tray the window would be unreachable while hidden.
    if (!HasTray()) show();
    FocusPage();
}

void CMainFrame::RestorePlace() {
    const std::optional<monitor::WindowPlace> saved = monitor::LoadWindowPlace();
    if (!saved) return;
    std::vector<monitor::ScreenArea> screens;
    QList<QScreen*> all = QGuiApplication::screens();
    // The primary screen first: a place on no screen of today goes there.
    std::stable_partition(all.begin(), all.end(), [](QScreen* screen) {
        return screen == QGuiApplication::primaryScreen();
    });
    for (QScreen* screen : all) {
        // The available area leaves out panels and task bars, so the window is not fitted beneath
        // them.
        const QRect area = screen->availableGeometry();
        screens.push_back({area.x(), area.y(), area.width(), area.height()});
    }
    const monitor::WindowPlace place =
        monitor::FitToScreens(*saved, screens, minimumWidth(), minimumHeight());
    // The plain geometry is set before maximising, so that a window saved as 800 by 600 and
    // maximised has that size to go back to.
    setGeometry(place.x, place.y, place.width, place.height);
    if (place.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

// For a maximised window the size it returns to is saved, with the maximised state as a flag
// beside it; geometry() serves when Qt knows no normal one. A failure is only reported on stderr
// and does not hold up the closing.
void CMainFrame::SavePlace() const {
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const auto error = monitor::SaveWindowPlace(
        {normal.x(), normal.y(), normal.width(), normal.height(), isMaximized()});
    if (error) {
        std::fprintf(stderr, "logvane: the window's place could not be saved to %s: %s\n",
                     monitor::GetWindowPlacePath().c_str(), error->c_str());
    }
}

void CMainFrame::FocusPage() {
    if (CDialogListBox* page = m_view->Pages().GetCurrentPage()) {
        page->List()->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void CMainFrame::ShowMonitor() {
    // Sending the window to the tray hides it while still minimised, so it must be both shown and
    // brought out of that state.
    showNormal();
    raise();
    activateWindow();
    FocusPage();
    // The page is laid out anew once shown, and a scroll bar that comes with it can push the
    // last line out of view: with Auto Scroll on, bring it back after the layout.
    QTimer::singleShot(0, this, [this] {
        CViewContainer& pages = m_view->Pages();
        if (CDialogListBox* page = pages.GetCurrentPage();
            page != nullptr && pages.GetAutoScroll()) {
            page->ScrollToSelection();
        }
    });
}

void CMainFrame::RequestStop() {
    if (CMonitorCore* core = m_view->Core()) core->RequestStop();
}

void CMainFrame::RequestRestart() {
    if (CMonitorCore* core = m_view->Core()) core->RequestRestart();
}

// Runs once for each worker's report; as long as the core answers false, nothing changes.
// m_closing must be set before the close is queued, or closeEvent would turn it down.
void CMainFrame::OnWorkerStopped() {
    CMonitorCore* core = m_view->Core();
    if (core == nullptr || !core->OnWorkerStopped()) return;
    m_closing = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// A close before the workers have ended is refused: without a tray the window is minimised
// instead, with one it stays as it is.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        event->ignore();
        if (!HasTray()) showMinimized();
        return;
    }
    event->accept();
    if (m_started) SavePlace();
    if (m_tray != nullptr) m_tray->hide();
    // Set before the signal goes out, so that a frame destroyed as a result finds the end already
    // reached and does not wait.
    m_closed = true;
    emit stopped();
}

// Handles both directions of minimising: coming back gives the keyboard to the page's list, going
// down hides the window when a tray icon can bring it back.
void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized() &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized)) {
        FocusPage();
    }
    if (event->type() == QEvent::WindowStateChange && isMinimized() && HasTray()) {
        // Hiding inside the state change confuses some window managers; do it right after.
        QTimer::singleShot(0, this, [this] {
            // Asked again because the window may have been restored before the timer ran; hiding
            // it then would take away a window just brought back.
            if (isMinimized()) hide();
        });
    }
}

// The frame makes its channels only once, in Start, so nothing is rebuilt here. A restart needs
// both OK and the choice to restart; after Cancel the program simply goes on.
void CMainFrame::ShowChannels() {
    DialogChannels dialog(GetIniPath(), this);
    if (dialog.exec() == QDialog::Accepted && dialog.RestartChosen()) RequestRestart();
}

void CMainFrame::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

#include "monitor/window/main_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include "monitor/monitor_core.h"
#include "monitor/window/about_dialog.h"
#include "monitor/window/logvane_view.h"
#include "settings/setting.h"

CMainFrame::CMainFrame(bool use_tray, QWidget* parent) : QMainWindow(parent) {
    // The icon lives in this library's resources, which a static library must load itself.
    Q_INIT_RESOURCE(logvane);
    setObjectName("mainFrame");
    setWindowTitle("Logvane");
    setWindowIcon(QIcon(":/logvane/logvane.png"));
    // No close button: the monitor ends only through Exit.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
    m_view = new CLogvaneView(this);
    setCentralWidget(m_view);
    BuildMenus();

    if (use_tray) {
        m_tray = new QSystemTrayIcon(QIcon(":/logvane/logvane.png"), this);
        m_tray->setObjectName("trayIcon");
        m_tray->setToolTip("Logvane");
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
                    if (reason == QSystemTrayIcon::DoubleClick) ShowMonitor();
                });
        m_tray->show();
    }
}

CMainFrame::~CMainFrame() {
    if (!m_started || m_closed) return;
    RequestStop();
    QElapsedTimer waited;
    waited.start();
    while (!m_closing && waited.elapsed() < 5000) {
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
    connect(file, &QMenu::aboutToShow, this,
            [this] { m_grep_action->setEnabled(!GetSetting().Editor.empty()); });

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->setObjectName("editMenu");
    edit->addAction("&Options...", m_view, &CLogvaneView::ShowOptions)
        ->setObjectName("optionsAction");
    edit->addSeparator();
    edit->addAction("&Highlight Rules...", m_view, &CLogvaneView::EditHighlightRules)
        ->setObjectName("highlightRulesAction");

    QMenu* tool = menuBar()->addMenu("&Tool");
    tool->setObjectName("toolMenu");
    m_archiver_action = tool->addAction("&Logbale", m_view, &CLogvaneView::RunArchiver);
    m_archiver_action->setObjectName("archiverAction");
    m_archiver_action->setEnabled(m_view->IsArchiverAvailable());
    connect(tool, &QMenu::aboutToShow, this,
            [this] { m_archiver_action->setEnabled(m_view->IsArchiverAvailable()); });

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("helpMenu");
    help->addAction("&About Logvane...", this, &CMainFrame::ShowAbout)
        ->setObjectName("aboutAction");
}

void CMainFrame::Start(const CSetting& settings, CForwardConfig forward) {
    m_view->CreateChannels(settings, std::move(forward));
    m_started = true;
    resize(sizeHint());
    setMinimumSize(size());
    m_view->StartWorkers([this] {
        QMetaObject::invokeMethod(this, &CMainFrame::OnWorkerStopped, Qt::QueuedConnection);
    });
    // Without a tray the window would be unreachable while hidden.
    if (!HasTray()) show();
}

void CMainFrame::ShowMonitor() {
    showNormal();
    raise();
    activateWindow();
}

void CMainFrame::RequestStop() {
    if (CMonitorCore* core = m_view->Core()) core->RequestStop();
}

void CMainFrame::RequestRestart() {
    if (CMonitorCore* core = m_view->Core()) core->RequestRestart();
}

void CMainFrame::OnWorkerStopped() {
    CMonitorCore* core = m_view->Core();
    if (core == nullptr || !core->OnWorkerStopped()) return;
    m_closing = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_tray != nullptr) m_tray->hide();
    m_closed = true;
    emit stopped();
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && HasTray()) {
        // Hiding inside the state change confuses some window managers; do it right after.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
    }
}

void CMainFrame::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

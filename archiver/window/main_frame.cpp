#include "archiver/window/main_frame.h"

#include <QIcon>
#include <QLayout>
#include <QMenuBar>

#include "archiver/window/about_dialog.h"
#include "archiver/window/logbale_view.h"
#include "utility/window/colour_scheme_watcher.h"
#include "utility/window/program_icon.h"

CMainFrame::CMainFrame(ArchiverSettings& settings, QWidget* parent)
    : QMainWindow(parent), m_view(new CLogbaleView(settings, this)) {
    // The icon lives in this library's resources, which a static library must load itself.
    Q_INIT_RESOURCE(logbale);
    setObjectName("archiverMainFrame");
    setWindowTitle("Logbale");
    setWindowIcon(ProgramIcon("logbale"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setCentralWidget(m_view);
    // The form follows the desktop's colour scheme, live.
    auto* scheme = new ColourSchemeWatcher(this);
    m_view->SetColourScheme(scheme->Scheme());
    connect(scheme, &ColourSchemeWatcher::schemeChanged, m_view, &CLogbaleView::SetColourScheme);

    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("fileMenu");
    file->addAction("E&xit", this, &QWidget::close)->setObjectName("exitAction");
    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("helpMenu");
    help->addAction("&About Logbale...", this,
                    [this] {
                        CAboutDlg about(this);
                        about.exec();
                    })
        ->setObjectName("aboutAction");

    // The window takes the size of its form and keeps it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

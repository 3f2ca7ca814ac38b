#include "archiver/window/main_frame.h"

#include <QIcon>
#include <QLayout>
#include <QMenuBar>

#include "archiver/window/about_dialog.h"
#include "archiver/window/logbale_view.h"

CMainFrame::CMainFrame(ArchiverSettings& settings, QWidget* parent)
    : QMainWindow(parent), m_view(new CLogbaleView(settings, this)) {
    // The icon lives in this library's resources, which a static library must load itself.
    Q_INIT_RESOURCE(logbale);
    setObjectName("archiverMainFrame");
    setWindowTitle("Logbale");
    setWindowIcon(QIcon(":/logbale/logbale.png"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setCentralWidget(m_view);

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

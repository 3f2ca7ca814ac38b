#pragma once

#include <QDialog>

// "About Logbale": the program's icon, its version and its legal notice, both read from the
// version strings inside the running executable (empty when they cannot be read).
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

#pragma once

#include "utility/window/about_box.h"

// "About Logvane" (Help menu): the program's icon, its version and its legal notice.
class CAboutDlg : public CAboutBox {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr)
        : CAboutBox("Logvane", ":/logvane/logvane.png", parent) {}
};

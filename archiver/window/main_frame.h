#pragma once

#include <QMainWindow>

#include "archiver/archiver_setting.h"

class CLogbaleView;

// The archiver's main window "Logbale": its form, a fixed size (no sizing border, no
// maximise), and the menus File > Exit and Help > About Logbale.... The form follows the
// desktop's colour scheme (a ColourSchemeWatcher, "colourSchemeWatcher").
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // `settings` are loaded already; the form changes their save folder and must not outlive
    // them.
    explicit CMainFrame(ArchiverSettings& settings, QWidget* parent = nullptr);

    CLogbaleView* View() const { return m_view; }

private:
    CLogbaleView* m_view;
};

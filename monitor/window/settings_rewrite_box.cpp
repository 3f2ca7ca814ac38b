/*
 * Builds the notice about a rewritten settings file, with the file's path as the main text and a
 * shortened list of changes below it, then returns at once while the box stays open.
 */
#include "monitor/window/settings_rewrite_box.h"

#include <QMessageBox>
#include <QStringList>

#include "monitor/window/qt_text.h"

QMessageBox* ShowSettingsRewriteBox(QWidget* parent, const std::string& ini_path,
                                    const std::vector<std::string>& changes) {
    QStringList lines;
    for (size_t i = 0; i < changes.size() && i < static_cast<size_t>(kShownChanges); ++i) {
        lines << ToQt(changes[i]);
    }
    // With 15 changes and a limit of 12, the box lists 12 and adds a line for 3 more.
    if (changes.size() > static_cast<size_t>(kShownChanges)) {
        lines << QString("... and %1 more, all of them on standard error")
                     .arg(changes.size() - static_cast<size_t>(kShownChanges));
    }
    auto* box = new QMessageBox(QMessageBox::Information, "Logvane",
                                "The settings file " + ToQt(ini_path) +
                                    " was rewritten at start, which changed what it said:",
                                QMessageBox::Ok, parent);
    box->setObjectName("settingsRewriteBox");
    box->setInformativeText(lines.join('\n'));
    // Closing deletes the box, so a caller that keeps the returned pointer needs a QPointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the monitor runs on while the box waits to be read.
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}

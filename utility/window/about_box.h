#pragma once

#include <QDialog>
#include <QString>

// The About box of a program ("About <program>"): its icon (a Qt resource path), the line
// "<program>, Version <file version>" and its legal notice, both read from the version strings
// inside the running executable (empty when they cannot be read). Each program's own About
// dialog gives it its name and icon.
class CAboutBox : public QDialog {
    Q_OBJECT
public:
    CAboutBox(const QString& program, const QString& icon, QWidget* parent = nullptr);
};

#pragma once

#include <QIcon>
#include <QString>

// The icon of a program from its resources under ":/<name>/": the scalable "<name>.svg", sharp
// at any size and scale, or "<name>.png" where Qt's SVG icon engine is not installed.
QIcon ProgramIcon(const QString& name);

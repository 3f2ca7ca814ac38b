#pragma once

#include <QPushButton>
#include <QString>

// A push button reached by `name` (its objectName) that never becomes a default button, so
// that Enter in a field of its form or dialog does not press it.
inline QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

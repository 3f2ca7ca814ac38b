#pragma once

// Helpers of the window tests (Qt's offscreen platform): controls reached by objectName, waits
// that keep the event loop running, and answers to the message boxes and dialogs that a test
// opens.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utility/text_contrast.h"

namespace testsupport {

// The child of `root` of type T named `name`; a failed expectation and nullptr when there is
// none.
template <typename T>
T* Find(QObject* root, const QString& name) {
    T* found = root->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Processes events until `done` holds or `ms` have passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs `action` and closes the message box that it opens as the active modal widget; the
// box's text, "" for none.
inline QString MessageOf(const std::function<void()>& action) {
    QString text;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        }
    });
    closer.start();
    action();
    closer.stop();
    return text;
}

// Runs `action` on the modal dialog named `name` as soon as it is the active modal widget
// (once), while the test goes on to open it. Holds a timer for as long as it lives.
class OnModal {
public:
    OnModal(const char* name, std::function<void(QWidget*)> action) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, name, action] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal->objectName() != name) return;
            m_timer.stop();
            m_done = true;
            action(modal);
        });
        m_timer.start();
    }
    OnModal(const OnModal&) = delete;
    OnModal& operator=(const OnModal&) = delete;
    bool Done() const { return m_done; }

private:
    QTimer m_timer;
    bool m_done = false;
};

// While it lives, answers every visible message box (modal or not) with OK, keeping its text
// and the window it opened over.
class MessageCatcher {
public:
    MessageCatcher() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box == nullptr || !box->isVisible()) continue;
                texts.push_back(box->text().toStdString());
                parents.push_back(box->parentWidget());
                box->accept();
            }
        });
        m_timer.start();
    }
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    std::vector<std::string> texts;
    std::vector<QWidget*> parents;

private:
    QTimer m_timer;
};

// The style's own light palette.
inline QPalette LightPalette() { return QApplication::style()->standardPalette(); }

// A dark palette as desktops give one (light text on dark grey).
inline QPalette DarkPalette() {
    QPalette dark;
    const QColor window(53, 53, 53), base(42, 42, 42), text(230, 230, 230);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

// Sets `palette` on the application for one scope (widgets made meanwhile take it) and
// restores the application's own afterwards.
class ScopedAppPalette {
public:
    explicit ScopedAppPalette(const QPalette& palette) : m_old(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~ScopedAppPalette() { QApplication::setPalette(m_old); }
    ScopedAppPalette(const ScopedAppPalette&) = delete;
    ScopedAppPalette& operator=(const ScopedAppPalette&) = delete;

private:
    QPalette m_old;
};

// Every text-bearing control below `root` (and `root`) whose text reads at less than
// UtilsLib::kMinTextContrast against its own background, as "objectName: text colour on
// background (ratio)"; empty when all read. The text is the control's palette colour that the
// style draws it with; the background is its own fill where it paints one (fields, buttons,
// lists, a filled label), else the fill of the nearest ancestor that paints one.
inline std::vector<std::string> TextsThatDoNotRead(QWidget* root) {
    auto rgb = [](const QColor& c) { return static_cast<uint32_t>(c.rgb() & 0xffffff); };
    // The colour behind a control that paints no background of its own.
    auto behind = [&](const QWidget* w) {
        while (!w->isWindow() && !w->autoFillBackground()) w = w->parentWidget();
        return w->palette().color(w->backgroundRole());
    };
    std::vector<std::string> problems;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        QPalette::ColorRole text = QPalette::WindowText;
        QPalette::ColorRole fill = QPalette::NoRole;  // none: the background behind it
        bool has_text = false;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            has_text = !label->text().isEmpty();
            if (label->autoFillBackground()) fill = label->backgroundRole();
        } else if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) {
            has_text = !static_cast<QAbstractButton*>(w)->text().isEmpty();
            text = QPalette::ButtonText;
            fill = QPalette::Button;
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {  // check and radio boxes
            has_text = !button->text().isEmpty();
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            has_text = !group->title().isEmpty();
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            has_text = tabs->count() > 0;
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            has_text = true;
            text = combo->isEditable() ? QPalette::Text : QPalette::ButtonText;
            fill = combo->isEditable() ? QPalette::Base : QPalette::Button;
        } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                   qobject_cast<QAbstractItemView*>(w)) {
            has_text = true;
            text = QPalette::Text;
            fill = QPalette::Base;
        }
        if (!has_text) continue;
        const QPalette& colours = w->palette();
        const uint32_t fore = rgb(colours.color(text));
        const uint32_t back = rgb(fill == QPalette::NoRole ? behind(w) : colours.color(fill));
        const double ratio = UtilsLib::ContrastRatio(fore, back);
        if (ratio < UtilsLib::kMinTextContrast) {
            problems.push_back(w->objectName().toStdString() + " (" + w->metaObject()->className() +
                               "): " + QColor::fromRgb(fore).name().toStdString() + " on " +
                               QColor::fromRgb(back).name().toStdString() + " (" +
                               std::to_string(ratio) + ")");
        }
    }
    return problems;
}

}  // namespace testsupport

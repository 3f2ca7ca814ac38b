#pragma once

// Helpers of the window tests (Qt's offscreen platform): controls reached by objectName, waits
// that keep the event loop running, and answers to the message boxes and dialogs that a test
// opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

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

}  // namespace testsupport

// The box that says what the start-up rewrite of the settings file changed: shown beside a
// window hidden in the tray, not modal, the changes listed and a long list shortened.
#include "monitor/window/settings_rewrite_box.h"

#include <QPointer>

#include "monitor/window/window_test_fixture.h"

namespace monitorwindowtest {
namespace {

TEST_F(WindowTest, SettingsRewriteBoxListsTheChangesWithoutBlocking) {
    QWidget hidden_parent;  // the frame while it lives in the tray
    for (const size_t count : {size_t{2}, size_t{kShownChanges + 3}}) {
        std::vector<std::string> changes;
        for (size_t i = 0; i < count; ++i) {
            changes.push_back("line " + std::to_string(i + 1) + ": \"x\" dropped (why)");
        }
        QPointer<QMessageBox> box =
            ShowSettingsRewriteBox(&hidden_parent, "/home/u/logvane.ini", changes);
        ASSERT_TRUE(WaitFor([&] { return box->isVisible(); })) << count;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the monitor runs on";
        EXPECT_NE(box->text().indexOf("/home/u/logvane.ini"), -1);
        const QStringList shown = box->informativeText().split('\n');
        const size_t listed = std::min(count, size_t{kShownChanges});
        ASSERT_EQ(static_cast<size_t>(shown.size()), listed + (count > listed ? 1 : 0)) << count;
        for (size_t i = 0; i < listed; ++i) {
            EXPECT_EQ(shown[static_cast<qsizetype>(i)].toStdString(), changes[i]);
        }
        if (count > listed) {
            EXPECT_NE(shown.last().indexOf("3 more"), -1);
        }
        box->close();
        EXPECT_TRUE(WaitFor([&] { return box.isNull(); })) << "deleted once read";
    }
}

}  // namespace
}  // namespace monitorwindowtest

// The way through a long page, on Qt's offscreen platform: next and previous error, warning
// and bookmark from the keys and the Edit menu, bookmarks kept across a restart in their own
// file, and the scroll bar's ticks.
#include <QImage>
#include <QStatusBar>

#include "monitor/window/marked_scroll_bar.h"
#include "monitor/window/window_test_fixture.h"
#include "monitor/window_logic/bookmarks.h"

namespace monitorwindowtest {
namespace {

// The frame with its channels but no workers: the pages are filled by hand.
struct QuietFrame {
    explicit QuietFrame(const std::string& root) {
        frame.View()->CreateChannels(TwoChannelSettings(root, 1));
        frame.resize(900, 700);
        frame.show();
        frame.activateWindow();
        page = frame.View()->Pages().GetPage(0);
        page->SetFilterWait(-1);
    }
    QString Status() const { return frame.statusBar()->currentMessage(); }

    CMainFrame frame{/*use_tray=*/false};
    CDialogListBox* page = nullptr;
};

// Errors at rows 1 and 6, warnings at 3 and 8.
const std::vector<std::string> kLines = {
    "[10:00:00.000]:start",
    "[10:00:00.001]:ERROR disk gone",
    "[10:00:00.002]:plain",
    "[10:00:00.003]:WARN slow",
    "[10:00:00.004]:ERRORS are no level",
    "[10:00:00.005]:quiet",
    "[10:00:00.006]:FATAL end",
    "[10:00:00.007]:more",
    "[10:00:00.008]:Warning again",
    "[10:00:00.009]:last",
};

TEST_F(WindowTest, KeysGoToTheNextAndPreviousErrorAndWarningAndWrapInTheStatusBar) {
    testsupport::TempDir dir;
    QuietFrame quiet(dir.Path());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&quiet.frame));
    CDialogListBox* page = quiet.page;
    AddLines(page, kLines);
    auto* auto_scroll = Find<QCheckBox>(&quiet.frame, "autoScrollCheck");
    ASSERT_TRUE(auto_scroll->isChecked());
    page->SelectLast();  // as Auto Scroll leaves it: the last row, not the user's pick
    page->List()->setFocus();
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;
        const char* status;
    };
    // Nothing picked yet: the first jump starts at the first row in view (row 0 here).
    static const Case kCases[] = {
        {"F8: first error in view", Qt::Key_F8, Qt::NoModifier, 1, "Error 1 of 2"},
        {"F8: the next", Qt::Key_F8, Qt::NoModifier, 6, "Error 2 of 2"},
        {"F8 past the last wraps", Qt::Key_F8, Qt::NoModifier, 1,
         "Error 1 of 2, wrapped to the top"},
        {"Shift+F8 before the first wraps", Qt::Key_F8, Qt::ShiftModifier, 6,
         "Error 2 of 2, wrapped to the bottom"},
        {"F7: the next warning after the error", Qt::Key_F7, Qt::NoModifier, 8, "Warning 2 of 2"},
        {"Shift+F7", Qt::Key_F7, Qt::ShiftModifier, 3, "Warning 1 of 2"},
        {"Shift+F7 wraps", Qt::Key_F7, Qt::ShiftModifier, 8,
         "Warning 2 of 2, wrapped to the bottom"},
        {"F2 without bookmarks stays", Qt::Key_F2, Qt::NoModifier, 8,
         "No bookmarked lines on this page"},
    };
    for (const Case& c : kCases) {
        QTest::keyClick(page->List(), c.key, c.modifiers);
        EXPECT_EQ(page->GetSelectedIndex(), c.row) << c.name;
        EXPECT_EQ(quiet.Status().toStdString(), c.status) << c.name;
        EXPECT_FALSE(auto_scroll->isChecked()) << c.name << ": a jump is a move away from the end";
    }
    // Arriving lines do not take the selection away, and the menu does what the keys do.
    AddLines(page, {"[10:00:01.000]:CRITICAL newest"});
    EXPECT_EQ(page->GetSelectedIndex(), 8);
    Find<QAction>(&quiet.frame, "nextErrorAction")->trigger();
    EXPECT_EQ(page->GetSelectedIndex(), 10);
    EXPECT_EQ(quiet.Status(), "Error 3 of 3");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QMessageBox*>(window) != nullptr && window->isVisible())
            << "wrapping is said in the status bar, not in a box";
    }
}

// Ctrl+F2 bookmarks the selected line in a file of its own, never the settings file; the next
// run finds the line bookmarked again when its page holds it, and keeps the bookmarks of lines
// it does not hold.
TEST_F(WindowTest, BookmarksAreKeptAcrossARestartAndShownOnTheirLines) {
    testsupport::TempDir dir;
    const std::string path = monitor::Bookmarks::GetPath();
    {
        QuietFrame quiet(dir.Path());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&quiet.frame));
        AddLines(quiet.page, kLines);
        quiet.page->List()->setFocus();
        for (int row : {2, 7, 9}) {
            quiet.page->SetSelectedIndex(row);
            QTest::keyClick(quiet.page->List(), Qt::Key_F2, Qt::ControlModifier);
            EXPECT_EQ(quiet.Status(), "Bookmarked") << row;
        }
        quiet.page->SetSelectedIndex(9);
        Find<QAction>(&quiet.frame, "toggleBookmarkAction")->trigger();
        EXPECT_EQ(quiet.Status(), "Bookmark removed");
        const QAbstractItemModel* model = quiet.page->List()->model();
        EXPECT_TRUE(model->index(2, 0).data(CPageModel::kBookmarkRole).toBool());
        EXPECT_FALSE(model->index(9, 0).data(CPageModel::kBookmarkRole).toBool());
    }
    const std::string saved = testsupport::TempDir::Read(path);
    EXPECT_NE(saved.find(kLines[2]), std::string::npos) << saved;
    EXPECT_EQ(saved.find(kLines[9]), std::string::npos) << saved;

    // The next run: the page holds rows 5 to 9 of the same lines, then more.
    QuietFrame next(dir.Path());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&next.frame));
    AddLines(next.page, std::vector<std::string>(kLines.begin() + 5, kLines.end()));
    const QAbstractItemModel* model = next.page->List()->model();
    EXPECT_TRUE(model->index(2, 0).data(CPageModel::kBookmarkRole).toBool()) << kLines[7];
    EXPECT_FALSE(model->index(4, 0).data(CPageModel::kBookmarkRole).toBool());
    next.page->SetSelectedIndex(4);
    next.page->List()->setFocus();
    QTest::keyClick(next.page->List(), Qt::Key_F2);
    EXPECT_EQ(next.page->GetSelectedIndex(), 2);
    EXPECT_EQ(next.Status(), "Bookmark 1 of 1") << "from the first row in view: nothing picked";
    // A new bookmark is saved beside the one whose line this page no longer holds.
    next.page->SetSelectedIndex(0);
    Find<QAction>(&next.frame, "toggleBookmarkAction")->trigger();
    monitor::Bookmarks reread;
    EXPECT_EQ(reread.Load(path), "");
    EXPECT_EQ(reread.Count(), 3u);
}

// The ticks beside the groove sit where their rows are, in their colours, and follow the
// bookmarks and the search.
TEST_F(WindowTest, ScrollBarShowsWhereErrorsWarningsBookmarksAndHitsAre) {
    testsupport::TempDir dir;
    QuietFrame quiet(dir.Path());
    std::vector<std::string> lines(200, "[10:00:00.000]:quiet");
    lines[20] = "ERROR at a tenth";
    lines[150] = "WARNING at three quarters";
    lines[100] = "needle in the middle";
    AddLines(quiet.page, lines);
    auto* bar = Find<CMarkedScrollBar>(quiet.page, "markedScrollBar");
    ASSERT_EQ(quiet.page->List()->verticalScrollBar(), bar);
    const QRect groove = bar->Groove();
    ASSERT_GT(groove.height(), 100);
    // The colour of the left (levels) or right (bookmarks, hits) half at row `row`'s place.
    auto colour_at = [&](int row, bool right) {
        const QImage image = bar->grab().toImage();
        const double ratio = image.height() / static_cast<double>(bar->height());
        const int y = groove.top() + static_cast<int>((row + 0.5) / 200 * groove.height());
        const int x = groove.left() + (right ? groove.width() * 3 / 4 : groove.width() / 4);
        return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio)).rgb() &
               0xffffff;
    };
    EXPECT_EQ(colour_at(20, false), monitor::kErrorColour);
    EXPECT_EQ(colour_at(150, false), monitor::kWarningColour);
    EXPECT_NE(colour_at(100, true), CMarkedScrollBar::kSearchHitColour) << "no search yet";
    EXPECT_NE(colour_at(60, false), monitor::kErrorColour) << "nothing marked there";

    Find<QComboBox>(&quiet.frame, "searchCombo")->setEditText("needle");
    quiet.frame.View()->FindInPage(1);
    EXPECT_EQ(colour_at(100, true), CMarkedScrollBar::kSearchHitColour);
    quiet.page->SetSelectedIndex(180);
    quiet.frame.View()->ToggleBookmark();
    EXPECT_EQ(colour_at(180, true), CMarkedScrollBar::kBookmarkColour);

    // Emptying the page takes its ticks away.
    Find<QPushButton>(&quiet.frame, "clearButton")->click();
    EXPECT_NE(colour_at(20, false), monitor::kErrorColour);
}

}  // namespace
}  // namespace monitorwindowtest

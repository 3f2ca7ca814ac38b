// What the frame tells at a glance, on Qt's offscreen platform over the real reception core:
// unseen lines and errors in the tabs and the tray, the status bar and the rate chart.
#include "monitor/window/glance.h"

#include <QImage>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include "monitor/window/rate_chart.h"
#include "monitor/window/status_field.h"
#include "monitor/window/window_test_fixture.h"

namespace monitorwindowtest {
namespace {

QString Label(QWidget* root, const char* name) { return Find<QLabel>(root, name)->text(); }

TEST_F(WindowTest, TabsAndTrayTellUnseenLinesAndErrorsUntilThePageIsShown) {
    testsupport::TempDir dir;
    const int port = testsupport::FreePort();
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/true);
    frame->Start(TwoChannelSettings(dir.Path(), port));
    frame->ShowMonitor();
    auto* tabs = Find<QTabWidget>(frame.get(), "channelTabs");
    auto* tray = frame->findChild<QSystemTrayIcon*>("trayIcon");
    ASSERT_NE(tray, nullptr);
    CGlance* glance = frame->Glance();
    ASSERT_NE(glance, nullptr);
    // The start line on every channel is the monitor's own: it is no unseen line.
    ASSERT_TRUE(WaitFor([&] { return frame->View()->Pages().GetPage(1)->LineCount() == 1; }));
    glance->Refresh();
    EXPECT_EQ(tabs->tabText(1), "Second");
    EXPECT_EQ(tray->toolTip(), "Logvane");

    // Warnings on the hidden channel are counted, but only errors mark it.
    for (int i = 0; i < 20; ++i) Send(port, "CD,WARN slow " + std::to_string(i));
    ASSERT_TRUE(WaitFor([&] { return tabs->tabText(1) == "Second (20)"; }))
        << tabs->tabText(1).toStdString();
    EXPECT_FALSE(glance->Unseen().AnyUnseenError());
    EXPECT_EQ(tray->toolTip(), "Logvane\nSecond: 20 unseen");

    Send(port, "CD,ERROR disk gone");
    Send(port, "CD,FATAL giving up");
    Send(port, "MA,on the shown page");
    ASSERT_TRUE(WaitFor([&] { return tabs->tabText(1) == "Second (22, 2 errors)"; }))
        << tabs->tabText(1).toStdString();
    EXPECT_EQ(tabs->tabText(0), "Main") << "the shown page counts nothing";
    EXPECT_TRUE(glance->Unseen().AnyUnseenError());
    EXPECT_EQ(tray->toolTip(), "Logvane\nSecond: 22 unseen, 2 errors");
    EXPECT_EQ(tabs->tabBar()->tabTextColor(1), QColor::fromRgb(monitor::kErrorColour));
    // The tray's error icon is drawn at each size asked for (sharp at any scale): the scalable
    // program icon with a red dot in its lower right corner.
    auto dot_colour = [&](int size) {
        const QImage icon = tray->icon().pixmap(size).toImage();
        EXPECT_EQ(icon.width(), size);
        const int at = size * 46 / 64;  // the dot's middle
        return icon.pixelColor(at, at).rgb() & 0xffffff;
    };
    for (const int size : {16, 22, 44, 128}) EXPECT_EQ(dot_colour(size), monitor::kErrorColour);

    // Hidden in the tray, even the current page's lines are unseen.
    frame->showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !frame->isVisible(); }));
    Send(port, "MA,while hidden");
    ASSERT_TRUE(WaitFor([&] { return tabs->tabText(0) == "Main (1)"; }))
        << tabs->tabText(0).toStdString();

    // Showing a page clears its count and mark; the other keeps its own.
    frame->ShowMonitor();
    tabs->setCurrentIndex(1);
    ASSERT_TRUE(WaitFor([&] { return tabs->tabText(1) == "Second"; }));
    EXPECT_FALSE(glance->Unseen().AnyUnseenError());
    EXPECT_EQ(tabs->tabText(0), "Main (1)");
    EXPECT_EQ(tray->toolTip(), "Logvane\nMain: 1 unseen");
    EXPECT_NE(dot_colour(44), monitor::kErrorColour) << "the plain icon again";
    EXPECT_FALSE(tabs->tabBar()->tabTextColor(1) == QColor::fromRgb(monitor::kErrorColour));

    // The status bar and the chart follow the shown channel: 23 lines and the start line.
    ASSERT_TRUE(WaitFor([&] { return Label(frame.get(), "todayLabel") == "23 lines today"; }))
        << Label(frame.get(), "todayLabel").toStdString();
    EXPECT_TRUE(Label(frame.get(), "fileLabel").startsWith("CD")) << "the channel's file";
    EXPECT_TRUE(Label(frame.get(), "rateLabel").endsWith(" lines/s"));
    EXPECT_TRUE(Label(frame.get(), "freeLabel").endsWith(" free"));
    EXPECT_EQ(Label(frame.get(), "droppedLabel"), "0 dropped");
    uint64_t lines = 0, errors = 0, warnings = 0;
    for (const monitor::RateBucket& b : glance->Chart()->Buckets()) {
        lines += b.lines;
        errors += b.errors;
        warnings += b.warnings;
    }
    EXPECT_EQ(glance->Chart()->Buckets().size(), 600u);
    EXPECT_EQ(lines, 23u);
    EXPECT_EQ(errors, 2u);
    EXPECT_EQ(warnings, 20u);

    // The burst is a bar of a few pixels, not a sliver beside the frame.
    CRateChart* chart = glance->Chart();
    const QImage image = chart->grab().toImage();
    const QRgb base = chart->palette().base().color().rgb();
    int painted = 0;
    for (int x = 1; x < image.width() - 1; ++x) {
        bool bar = false;
        for (int y = 1; y < image.height() - 1 && !bar; ++y) bar = image.pixel(x, y) != base;
        painted += bar ? 1 : 0;
    }
    EXPECT_GE(painted, CRateChart::kMinBarPixels) << "of a chart " << image.width() << " wide";

    // A click on the newest bar with lines selects the first line of that second.
    int bar = -1;
    for (int x = chart->width() - 1; x >= 0 && bar < 0; --x) {
        const int i = chart->BucketAt(x);
        if (i >= 0 && chart->Bars()[static_cast<size_t>(i)].first_line >= 0) bar = x;
    }
    ASSERT_GE(bar, 0);
    const int64_t first = chart->Bars()[static_cast<size_t>(chart->BucketAt(bar))].first_line;
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(bar, chart->height() / 2));
    EXPECT_EQ(frame->View()->Pages().GetPage(1)->GetSelectedIndex(), first);
    EXPECT_FALSE(Find<QCheckBox>(frame.get(), "autoScrollCheck")->isChecked());

    Find<QAction>(frame.get(), "exitAction")->trigger();
    ASSERT_TRUE(WaitFor([&] { return frame->IsClosed(); }));
}

// The status bar's figures fit the window at the size it opens with and at its smallest: each
// field shows its whole text within the bar, except the file's name, which gives way first
// (elided, with its size still whole).
TEST_F(WindowTest, StatusBarFitsAtTheDefaultAndTheSmallestSize) {
    testsupport::TempDir dir;
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
    frame->Start(TwoChannelSettings(dir.Path(), testsupport::FreePort()));
    ASSERT_TRUE(WaitFor([&] { return !Label(frame.get(), "freeLabel").isEmpty(); }));
    auto* bar = Find<QStatusBar>(frame.get(), "statusBar");
    auto* file = Find<CStatusField>(frame.get(), "fileLabel");
    // The widest figures a busy day gives, kept while the sizes are looked at.
    frame->Glance()->findChild<QTimer*>()->stop();
    Find<QLabel>(frame.get(), "rateLabel")->setText("234,567 lines/s");
    Find<QLabel>(frame.get(), "todayLabel")->setText("123,456,789 lines today");
    Find<QLabel>(frame.get(), "freeLabel")->setText("1023.9 GiB free");
    Find<QLabel>(frame.get(), "droppedLabel")->setText("12,345,678 dropped");
    file->SetParts(file->text().section(' ', 0, 0), "1023.9 KiB");  // names hold no space
    for (const QSize window : {frame->size(), frame->minimumSize()}) {
        frame->resize(window);
        QApplication::processEvents();
        const std::string at = std::to_string(window.width()) + " px";
        EXPECT_EQ(frame->width(), window.width()) << at;
        for (const char* name : {"rateLabel", "todayLabel", "freeLabel", "droppedLabel"}) {
            auto* field = Find<QLabel>(bar, name);
            EXPECT_GE(field->width(), field->sizeHint().width()) << name << " at " << at;
            EXPECT_LE(field->geometry().right(), bar->rect().right()) << name << " at " << at;
        }
        EXPECT_LE(file->geometry().right(), bar->rect().right()) << at;
        EXPECT_FALSE(file->ShownName().isEmpty()) << at;
        EXPECT_GE(file->width(),
                  file->fontMetrics().horizontalAdvance(file->ShownName() + " 1023.9 KiB"))
            << at << ": the size shows whole";
    }
}

}  // namespace
}  // namespace monitorwindowtest

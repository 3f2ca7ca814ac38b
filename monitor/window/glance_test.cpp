// What the frame tells at a glance, on Qt's offscreen platform over the real reception core:
// unseen lines and errors in the tabs and the tray, the status bar and the rate chart.
#include "monitor/window/glance.h"

#include <QStatusBar>
#include <QSystemTrayIcon>

#include "monitor/window/rate_chart.h"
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
    ASSERT_TRUE(WaitFor([&] { return tabs->tabText(1) == "Second (1)"; })) << "its start line";

    // Warnings on the hidden channel are counted, but only errors mark it.
    for (int i = 0; i < 20; ++i) Send(port, "CD,WARN slow " + std::to_string(i));
    ASSERT_TRUE(WaitFor([&] { return tabs->tabText(1) == "Second (21)"; }))
        << tabs->tabText(1).toStdString();
    EXPECT_FALSE(glance->Unseen().AnyUnseenError());
    EXPECT_EQ(tray->toolTip(), "Logvane\nSecond: 21 unseen");

    Send(port, "CD,ERROR disk gone");
    Send(port, "CD,FATAL giving up");
    Send(port, "MA,on the shown page");
    ASSERT_TRUE(WaitFor([&] { return tabs->tabText(1) == "Second (23, 2 errors)"; }))
        << tabs->tabText(1).toStdString();
    EXPECT_EQ(tabs->tabText(0), "Main") << "the shown page counts nothing";
    EXPECT_TRUE(glance->Unseen().AnyUnseenError());
    EXPECT_EQ(tray->toolTip(), "Logvane\nSecond: 23 unseen, 2 errors");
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

    // A click on the newest bar with lines selects the first line of that second.
    CRateChart* chart = glance->Chart();
    int bar = -1;
    for (int x = chart->width() - 1; x >= 0 && bar < 0; --x) {
        const int i = chart->BucketAt(x);
        if (i >= 0 && chart->Buckets()[static_cast<size_t>(i)].first_line >= 0) bar = x;
    }
    ASSERT_GE(bar, 0);
    const int64_t first = chart->Buckets()[static_cast<size_t>(chart->BucketAt(bar))].first_line;
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(bar, chart->height() / 2));
    EXPECT_EQ(frame->View()->Pages().GetPage(1)->GetSelectedIndex(), first);
    EXPECT_FALSE(Find<QCheckBox>(frame.get(), "autoScrollCheck")->isChecked());

    Find<QAction>(frame.get(), "exitAction")->trigger();
    ASSERT_TRUE(WaitFor([&] { return frame->IsClosed(); }));
}

}  // namespace
}  // namespace monitorwindowtest

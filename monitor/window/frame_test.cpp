// The monitor's frame on Qt's offscreen platform over the real reception core: datagrams reach
// their pages, Exit and destruction stop in order, minimising hides into the tray.
#include <QDBusVariant>
#include <optional>

#include "monitor/window/window_test_fixture.h"
#include "tests/support/test_peer.h"
#include "utility/colour_scheme.h"
#include "utility/window/colour_scheme_watcher.h"

namespace monitorwindowtest {
namespace {

TEST_F(WindowTest, DatagramsReachTheirPagesAndExitEndsEveryFileWithTheStopLine) {
    testsupport::TempDir dir;
    const int port = testsupport::FreePort();
    CSetting& settings = TwoChannelSettings(dir.Path(), port);
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
    frame->Start(settings);
    EXPECT_TRUE(frame->isVisible()) << "without a tray the window shows at start";
    CDialogListBox* page0 = frame->View()->Pages().GetPage(0);
    CDialogListBox* page1 = frame->View()->Pages().GetPage(1);

    for (int i = 0; i < 50; ++i) {
        Send(port, "MA,main " + std::to_string(i));
        Send(port, "CD,second " + std::to_string(i) + "\n");
    }
    ASSERT_TRUE(WaitFor([&] { return page0->LineCount() == 51 && page1->LineCount() == 51; }))
        << page0->LineCount() << " " << page1->LineCount();
    EXPECT_NE(page0->Lines()[0].find("***** Logging Start on Logvane *****"), std::string::npos);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(page0->Lines()[static_cast<size_t>(i + 1)], "main " + std::to_string(i));
        const std::string& line = page1->Lines()[static_cast<size_t>(i + 1)];
        EXPECT_EQ(line.substr(14), ":second " + std::to_string(i)) << "stamped";
    }

    // Without a tray the close button minimises; the window stays reachable.
    frame->close();
    QApplication::processEvents();
    EXPECT_TRUE(frame->isMinimized());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->IsClosed());

    Find<QAction>(frame.get(), "exitAction")->trigger();
    ASSERT_TRUE(WaitFor([&] { return frame->IsClosed(); }));
    frame.reset();
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_NE(LastLineOf(entry.path()).find("_____ Logging Stop on Logvane  _____"),
                  std::string::npos)
            << entry.path();
    }
    EXPECT_EQ(files, 2);
}

TEST_F(WindowTest, MinimisingHidesTheWindowWhenThereIsATray) {
    testsupport::TempDir dir;
    CSetting& settings = TwoChannelSettings(dir.Path(), testsupport::FreePort());
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/true);
    frame->Start(settings);
    EXPECT_FALSE(frame->isVisible()) << "the monitor starts in the tray";
    Find<QAction>(frame.get(), "showMonitorAction")->trigger();
    EXPECT_TRUE(frame->isVisible());
    frame->showMinimized();
    EXPECT_TRUE(WaitFor([&] { return !frame->isVisible(); }));
    frame->ShowMonitor();  // what a double-click on the icon does
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->isMinimized());
    frame->showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !frame->isVisible(); }));

    // Exit from the tray menu while the window is hidden still ends in order.
    Find<QAction>(frame.get(), "trayExitAction")->trigger();
    ASSERT_TRUE(WaitFor([&] { return frame->IsClosed(); }));
    frame.reset();
    const std::string log = dir / "MAIN_LOG";
    ASSERT_TRUE(std::filesystem::exists(log));
    for (const auto& entry : std::filesystem::directory_iterator(log)) {
        EXPECT_NE(LastLineOf(entry.path()).find("_____ Logging Stop on Logvane  _____"),
                  std::string::npos);
    }
}

// Twenty channels with captions of everyday length, MA and CB to CT.
CSetting& TwentyChannelSettings(const std::string& root, int port) {
    static const char* const kCaptions[] = {
        "Main",          "Database", "Web Frontend", "Payments",    "Auth Service",
        "Scheduler",     "Mailer",   "Search Index", "Cache",       "Billing",
        "Reports",       "Gateway",  "Inventory",    "Shipping",    "Analytics",
        "Notifications", "Storage",  "Audit",        "Import Jobs", "Export Jobs"};
    CSetting& s = TwoChannelSettings(root, port);
    s.LogMax = 20;
    for (size_t i = 1; i < 20; ++i) {
        s.Log[i].Caption = kCaptions[i];
        s.Log[i].DirName = "LOG_" + std::to_string(i);
        s.Log[i].Prefix = std::string("C") + static_cast<char>('A' + i);
    }
    return s;
}

// At the designed size twenty captions do not fit on one row of tabs: a list of them stands in,
// every caption whole and in view, and picking one shows its page. Two channels keep the tabs.
TEST_F(WindowTest, TwentyChannelsAreAllReachableAtTheDefaultSize) {
    testsupport::TempDir dir;
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
    frame->Start(TwentyChannelSettings(dir.Path(), testsupport::FreePort()));
    QApplication::processEvents();
    auto* tabs = Find<QTabWidget>(frame.get(), "channelTabs");
    auto* list = Find<QListWidget>(frame.get(), "channelList");
    ASSERT_TRUE(list->isVisible());
    EXPECT_FALSE(tabs->tabBar()->isVisible()) << "no tab row with scroll arrows";
    ASSERT_EQ(list->count(), 21) << "the channels and the All page";
    EXPECT_EQ(list->item(20)->text(), "All");
    for (int i = 0; i < list->count(); ++i) {
        const QRect item = list->visualItemRect(list->item(i));
        EXPECT_TRUE(list->viewport()->rect().contains(item)) << i << " needs no scrolling";
        EXPECT_GE(item.width(), list->fontMetrics().horizontalAdvance(list->item(i)->text()))
            << i << " is not cut";
    }
    // A caption that grows with its unseen lines and errors (as the glance sets it) widens
    // the list instead of being cut or scrolled to.
    list->item(4)->setText(list->item(4)->text() + " (12,345, 67 errors)");
    QApplication::processEvents();
    EXPECT_GE(list->visualItemRect(list->item(4)).width(),
              list->fontMetrics().horizontalAdvance(list->item(4)->text()));
    EXPECT_LE(list->visualItemRect(list->item(4)).width(), list->viewport()->width());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    list->setCurrentRow(13);
    EXPECT_EQ(tabs->currentIndex(), 13);
    EXPECT_EQ(frame->View()->Pages().GetCurrent(), 13);
    tabs->setCurrentIndex(2);
    EXPECT_EQ(list->currentRow(), 2) << "the list follows the shown page";
    frame.reset();

    frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
    frame->Start(TwoChannelSettings(dir.Path(), testsupport::FreePort()));
    QApplication::processEvents();
    EXPECT_TRUE(Find<QTabWidget>(frame.get(), "channelTabs")->tabBar()->isVisible());
    EXPECT_FALSE(Find<QListWidget>(frame.get(), "channelList")->isVisible());
}

// The list grows with the unseen counts that its entries carry: after a burst of errors on a
// hidden channel, every entry is still whole.
TEST_F(WindowTest, ChannelListIsAsWideAsItsWidestEntryWithItsCount) {
    testsupport::TempDir dir;
    const int port = testsupport::FreePort();
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
    frame->Start(TwentyChannelSettings(dir.Path(), port));
    auto* list = Find<QListWidget>(frame.get(), "channelList");
    ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));
    for (int i = 0; i < 1500; ++i) Send(port, "CP,ERROR request " + std::to_string(i) + " failed");
    ASSERT_TRUE(WaitFor([&] {
        return list->item(15)->text() == "Notifications (1,500, 1,500 errors)";
    })) << list->item(15)->text().toStdString();
    QApplication::processEvents();
    for (int i = 0; i < list->count(); ++i) {
        const QRect item = list->visualItemRect(list->item(i));
        EXPECT_GE(item.width(), list->fontMetrics().horizontalAdvance(list->item(i)->text()))
            << list->item(i)->text().toStdString() << " is cut";
    }
    Find<QAction>(frame.get(), "exitAction")->trigger();
    ASSERT_TRUE(WaitFor([&] { return frame->IsClosed(); }));
}

// Ctrl+PgDn / Ctrl+PgUp and Alt+1 ... Alt+9 switch channels wherever the focus is; the All page
// after the last channel is one of the steps.
TEST_F(WindowTest, ChannelKeysSwitchPagesFromAnyControl) {
    testsupport::TempDir dir;
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
    frame->Start(TwentyChannelSettings(dir.Path(), testsupport::FreePort()));
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    auto* tabs = Find<QTabWidget>(frame.get(), "channelTabs");
    struct Case {
        const char* name;
        const char* focus;  // "page", "search" or "filter"
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int from;
        int expected;
    };
    static const Case kCases[] = {
        {"Ctrl+PgDn", "page", Qt::Key_PageDown, Qt::ControlModifier, 0, 1},
        {"Ctrl+PgDn to the All page", "page", Qt::Key_PageDown, Qt::ControlModifier, 19, 20},
        {"Ctrl+PgDn wraps", "page", Qt::Key_PageDown, Qt::ControlModifier, 20, 0},
        {"Ctrl+PgUp", "search", Qt::Key_PageUp, Qt::ControlModifier, 5, 4},
        {"Ctrl+PgUp wraps", "filter", Qt::Key_PageUp, Qt::ControlModifier, 0, 20},
        {"Alt+1", "search", Qt::Key_1, Qt::AltModifier, 7, 0},
        {"Alt+9", "page", Qt::Key_9, Qt::AltModifier, 0, 8},
        {"Alt+0 picks nothing", "page", Qt::Key_0, Qt::AltModifier, 4, 4},
    };
    for (const Case& c : kCases) {
        tabs->setCurrentIndex(c.from);
        CDialogListBox* page = frame->View()->Pages().GetCurrentPage();
        QWidget* focus = page->List();
        if (std::string(c.focus) == "search") focus = Find<QComboBox>(frame.get(), "searchCombo");
        if (std::string(c.focus) == "filter") focus = Find<QLineEdit>(page, "filterEdit");
        focus->setFocus();
        QTest::keyClick(focus, c.key, c.modifiers);
        EXPECT_EQ(tabs->currentIndex(), c.expected) << c.name;
        EXPECT_EQ(frame->View()->Pages().GetCurrent(), c.expected) << c.name;
    }
}

// The window reopens at the place it was left (not in the settings file); it can be made
// small enough to dock beside an editor on a 1080p screen at 150 %; after it was minimised
// and restored the page has the focus, so that Ctrl+C copies at once.
TEST_F(WindowTest, WindowReopensWhereItWasLeftAndDocksBesideAnEditor) {
    testsupport::TempDir dir;
    CSetting& settings = TwoChannelSettings(dir.Path(), testsupport::FreePort());
    const std::string ini_before = FormatSettings(settings);
    QRect left;
    {
        CMainFrame frame(/*use_tray=*/false);
        frame.Start(settings);
        EXPECT_LE(frame.minimumSizeHint().width(), monitor::kDockWidth);
        EXPECT_LE(frame.minimumSizeHint().height(), monitor::kDockHeight);
        EXPECT_LE(frame.minimumWidth(), monitor::kDockWidth);
        EXPECT_LE(frame.minimumHeight(), monitor::kDockHeight);
        frame.resize(monitor::kDockWidth, monitor::kDockHeight);
        QApplication::processEvents();
        EXPECT_EQ(frame.size(), QSize(monitor::kDockWidth, monitor::kDockHeight))
            << "the form's layout allows the docked size";

        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        Find<QComboBox>(&frame, "searchCombo")->setFocus();
        frame.showMinimized();
        QApplication::processEvents();
        frame.ShowMonitor();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        EXPECT_EQ(QApplication::focusWidget(), frame.View()->Pages().GetPage(0)->List());

        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        left = QRect(screen.x() + 7, screen.y() + 9, frame.minimumWidth() + 11,
                     frame.minimumHeight() + 3);
        ASSERT_TRUE(screen.contains(left)) << "the test screen holds the place";
        frame.setGeometry(left);
        QApplication::processEvents();
        Find<QAction>(&frame, "exitAction")->trigger();
        ASSERT_TRUE(WaitFor([&] { return frame.IsClosed(); }));
    }
    const auto saved = monitor::LoadWindowPlace();
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (monitor::WindowPlace{left.x(), left.y(), left.width(), left.height()}));
    EXPECT_EQ(FormatSettings(settings), ini_before) << "the settings do not hold the place";

    CMainFrame again(/*use_tray=*/false);
    again.Start(settings);
    QApplication::processEvents();
    EXPECT_EQ(again.geometry(), left);
}

// A UDP endpoint that cannot be opened (a port another socket holds, an address of another
// machine) is told in a box that names the address, the port and the system's reason, and in
// a start line on stderr, as without a window.
TEST_F(WindowTest, EndpointThatCannotBeOpenedIsToldInABoxAndOnStderr) {
    testpeer::Peer holder;
    struct Case {
        const char* name;
        std::string address;
        int port;
        std::string reason;
    };
    const Case cases[] = {
        {"port taken", "127.0.0.1", holder.Port(), "Address already in use"},
        {"address of another machine", "192.0.2.1", testsupport::FreePort(),
         "Cannot assign requested address"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        CSetting& settings = TwoChannelSettings(dir.Path(), c.port);
        settings.BindIp = c.address;
        const std::string where = "UDP " + c.address + ":" + std::to_string(c.port) +
                                  ", which could not be opened: bind " + c.address + ":" +
                                  std::to_string(c.port) + ": " + c.reason;
        testsupport::MessageCatcher boxes;
        auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
        testing::internal::CaptureStderr();
        frame->Start(settings);
        const std::string told = testing::internal::GetCapturedStderr();
        // The platform may add notes of its own after the line.
        EXPECT_EQ(told.substr(0, told.find('\n') + 1),
                  "logvane: logs go to " + dir.Path() + " (" + where + ").\n")
            << c.name;
        ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }, 5000)) << c.name;
        EXPECT_EQ(boxes.texts[0], "No lines can arrive: " + where + ".") << c.name;
        Find<QAction>(frame.get(), "exitAction")->trigger();
        ASSERT_TRUE(WaitFor([&] { return frame->IsClosed(); })) << c.name;
    }
}

// Destroying a running frame (an error path) must neither hang on the ticker nor lose lines.
TEST_F(WindowTest, FrameDestroyedWhileRunningStillStopsInOrder) {
    testsupport::TempDir dir;
    const int port = testsupport::FreePort();
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
    frame->Start(TwoChannelSettings(dir.Path(), port));
    Send(port, "CD,last words");
    ASSERT_TRUE(WaitFor([&] { return frame->View()->Pages().GetPage(1)->LineCount() == 2; }));
    frame.reset();
    const std::filesystem::path log = dir / "SECOND_LOG";
    ASSERT_TRUE(std::filesystem::exists(log));
    for (const auto& entry : std::filesystem::directory_iterator(log)) {
        const std::string text = testsupport::TempDir::Read(entry.path().string());
        EXPECT_NE(text.find("last words\r\n"), std::string::npos);
        EXPECT_NE(LastLineOf(entry.path()).find("_____ Logging Stop on Logvane  _____"),
                  std::string::npos);
    }
}

// The strongest ink in `row` of `list` as drawn: the pixel that differs most from the page's
// background, as its contrast ratio to it, and its colour.
std::pair<double, QColor> RowInk(QListView* list, int row) {
    QApplication::processEvents();  // the list lays its rows out later
    const QImage image = list->viewport()->grab().toImage();
    const QRect rect = list->visualRect(list->model()->index(row, 0)) & image.rect();
    const uint32_t background = list->palette().color(QPalette::Base).rgb() & 0xffffff;
    std::pair<double, QColor> ink{1.0, QColor()};
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double ratio = UtilsLib::ContrastRatio(pixel.rgb() & 0xffffff, background);
            if (ratio > ink.first) ink = {ratio, pixel};
        }
    }
    return ink;
}

// The pages follow the desktop's colour scheme live, as the portal's signal (the slot it
// reaches) and the application palette change it: the designed cream and ink, or the dark
// page, on which the level colours are drawn so that they still read.
TEST_F(WindowTest, PagesFollowTheColourSchemeOfPortalAndPalette) {
    testsupport::TempDir dir;
    std::optional<testsupport::ScopedAppPalette> palette(std::in_place,
                                                         testsupport::LightPalette());
    CMainFrame frame(/*use_tray=*/false);
    frame.View()->CreateChannels(TwoChannelSettings(dir.Path(), 1));
    frame.resize(900, 700);
    frame.show();
    CDialogListBox* page0 = frame.View()->Pages().GetPage(0);
    AddLines(page0, {"plain words", "WARN slow disk", "ERROR disk gone"});
    ASSERT_TRUE(WaitFor([&] { return page0->List()->viewport()->isVisible(); }));
    auto* watcher = Find<ColourSchemeWatcher>(&frame, "colourSchemeWatcher");
    ASSERT_NE(watcher, nullptr);
    auto portal = [&](uint value) {
        watcher->onSettingChanged("org.freedesktop.appearance", "color-scheme",
                                  QDBusVariant(QVariant::fromValue(value)));
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        UtilsLib::SchemeColours expected;
    };
    const Step steps[] = {
        {"light palette, no portal", [] {}, UtilsLib::kLightPage},
        {"portal: dark", [&] { portal(1); }, UtilsLib::kDarkPage},
        {"portal: no preference, light palette", [&] { portal(0); }, UtilsLib::kLightPage},
        {"dark palette",
         [&] {
             palette.reset();
             palette.emplace(testsupport::DarkPalette());
         },
         UtilsLib::kDarkPage},
        {"portal: light over the dark palette", [&] { portal(2); }, UtilsLib::kLightPage},
        {"portal: no preference, dark palette", [&] { portal(0); }, UtilsLib::kDarkPage},
        {"light palette again", [&] { palette.reset(); }, UtilsLib::kLightPage},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (int i = 0; i < 2; ++i) {
            const QPalette colours = frame.View()->Pages().GetPage(i)->List()->palette();
            EXPECT_EQ(colours.color(QPalette::Base), QColor::fromRgb(step.expected.background));
            EXPECT_EQ(colours.color(QPalette::Text), QColor::fromRgb(step.expected.text));
        }
        for (int row = 0; row < 3; ++row) {
            const auto [ratio, ink] = RowInk(page0->List(), row);
            EXPECT_GE(ratio, UtilsLib::kMinTextContrast)
                << "row " << row << " " << ink.name().toStdString();
            if (row == 2) {
                EXPECT_GT(ink.red(), ink.green() + 60)
                    << "errors stay red: " << ink.name().toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace monitorwindowtest

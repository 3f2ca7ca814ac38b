// The monitor's frame on Qt's offscreen platform over the real reception core: datagrams reach
// their pages, Exit and destruction stop in order, minimising hides into the tray.
#include "monitor/window/window_test_fixture.h"
#include "tests/support/test_peer.h"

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

    // The close button does nothing; minimising without a tray keeps the window reachable.
    frame->close();
    frame->showMinimized();
    QApplication::processEvents();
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

}  // namespace
}  // namespace monitorwindowtest

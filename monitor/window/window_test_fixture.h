#pragma once

// What the monitor's window tests share: one application for the binary, the settings of two
// channels, datagrams on 127.0.0.1, and a shown view whose pages are filled by hand.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "monitor/window/about_dialog.h"
#include "monitor/window/dialog_grep.h"
#include "monitor/window/dialog_highlight.h"
#include "monitor/window/dialog_list_box.h"
#include "monitor/window/dialog_options.h"
#include "monitor/window/filter_bar.h"
#include "monitor/window/logvane_view.h"
#include "monitor/window/main_frame.h"
#include "monitor/window/qt_text.h"
#include "monitor/window_logic/highlight_rules_file.h"
#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/options_form.h"
#include "monitor/window_logic/window_place.h"
#include "settings/setting.h"
#include "tests/support/free_port.h"
#include "tests/support/qt_app_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_test_util.h"
#include "utility/file_util.h"

namespace monitorwindowtest {

using testsupport::Find;
using testsupport::MessageOf;
using testsupport::OnModal;
using testsupport::WaitFor;

// One application for the whole binary, made before the first test and destroyed after the
// last.
inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment("monitor_window_tests"));

// Sends `text` as one datagram to 127.0.0.1:`port`.
inline void Send(int port, const std::string& text) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address),
             sizeof address);
    ::close(fd);
}

// Two channels: "Main" (prefix MA) and "Second" (prefix CD), logging below `root`.
inline CSetting& TwoChannelSettings(const std::string& root, int port) {
    CSetting& s = GetSetting();
    SetDefaultSettings(s);
    s.LogRoot = root;
    s.LogMax = 2;
    s.UdpPort = port;
    s.Log[1].Caption = "Second";
    s.Log[1].DirName = "SECOND_LOG";
    s.Log[1].Prefix = "CD";
    return s;
}

// Adds `lines` to the page's pending lines and moves them all into its list.
inline void AddLines(CDialogListBox* page, const std::vector<std::string>& lines) {
    for (const auto& line : lines) page->Pending().Add(line);
    while (page->FlushPending(false) > 0) {
    }
}

// The colour the page's model gives a row's mark (0xRRGGBB), -1 for a row without a mark.
inline qint64 MarkOf(CDialogListBox* page, int row) {
    const QVariant mark = page->List()->model()->index(row, 0).data(CPageModel::kMarkColourRole);
    return mark.isValid() ? qint64(mark.toUInt()) : -1;
}

// The last line of a log file without its CR LF; "(no CR LF at end)" when it does not end so.
inline std::string LastLineOf(const std::filesystem::path& file) {
    std::string text = testsupport::TempDir::Read(file.string());
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") return "(no CR LF at end)";
    text.resize(text.size() - 2);
    return text.substr(text.rfind("\r\n") == std::string::npos ? 0 : text.rfind("\r\n") + 2);
}

class WindowTest : public ::testing::Test {
protected:
    // The application-data folder (highlight rules, the window's place) is the test's own.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1); }

    testsupport::TempDir config;
};

// The view alone: its pages are filled by hand, no worker runs.
class ViewTest : public WindowTest {
protected:
    void SetUp() override {
        // Highlight rules come from this test's own application-data folder.
        ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        view = std::make_unique<CLogvaneView>();
        view->CreateChannels(TwoChannelSettings(dir.Path(), 1));
        view->resize(900, 800);
        view->show();
        page0 = view->Pages().GetPage(0);
        page1 = view->Pages().GetPage(1);
        // The rows are looked at right after each change: wait for the filter every time.
        page0->SetFilterWait(-1);
        page1->SetFilterWait(-1);
    }

    testsupport::TempDir dir;
    std::unique_ptr<CLogvaneView> view;
    CDialogListBox* page0 = nullptr;
    CDialogListBox* page1 = nullptr;
};

}  // namespace monitorwindowtest

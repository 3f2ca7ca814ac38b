// The archiver's window on Qt's offscreen platform, over real files: a temporary log tree
// with a real logvane.ini and logbale.ini, real archives read back by unzip and Python's
// zipfile, and the real executable with its module. Controls are reached by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusVariant>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archiver/archiver_setting.h"
#include "archiver/log_selection.h"
#include "archiver/window/about_dialog.h"
#include "archiver/window/dialog_check_box.h"
#include "archiver/window/dialog_zip_status.h"
#include "archiver/window/logbale_view.h"
#include "archiver/window/main_frame.h"
#include "tests/support/archiver_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_weston.h"
#include "tests/support/qt_app_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_test_util.h"
#include "tests/support/zip_check.h"
#include "utility/colour_scheme.h"
#include "utility/window/colour_scheme_watcher.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Find;
using testsupport::MessageCatcher;
using testsupport::ScopedEnv;
using testsupport::TempDir;

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment("archiver_window_tests"));

int64_t Local(int year, int month, int day, int hour, int minute, int second) {
    return archivertest::LocalTime(year, month, day, hour, minute, second);
}

// A log tree below a temporary folder that is also the current folder: the log root is the
// relative "Log", so no digit of the temporary folder's name takes part in the date rule.
// Channel i is "Channel <letter>" in the folder "LOG_<letter>".
struct ArchiverWindowTest : ::testing::Test {
    TempDir dir;
    ScopedEnv home{"HOME", dir / "home"};
    std::string old_cwd = GetCurrentFolder();
    ArchiverSettings settings;
    std::string saves = dir / "saves";

    ArchiverWindowTest() {
        fs::create_directories(dir / "home");
        fs::permissions(dir / "home", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(saves);
        EXPECT_EQ(::chdir(dir.Path().c_str()), 0);
    }
    ~ArchiverWindowTest() override { EXPECT_EQ(::chdir(old_cwd.c_str()), 0); }

    static std::string Letter(int i) { return std::string(1, static_cast<char>('A' + i)); }

    // Writes logvane.ini with `count` channels and logbale.ini with the save folder, and
    // reads them with the archiver's own rules.
    void Load(int count) {
        std::string ini =
            "[Setting]\r\nLogMax___=" + std::to_string(count) + "\r\nLogRoot__=Log/\r\n";
        for (int i = 0; i < count; ++i) {
            char section[24];
            std::snprintf(section, sizeof section, "[LOG_%02d]", i + 1);
            ini += std::string(section) + "\r\nCaption__=Channel " + Letter(i) +
                   "\r\nDirName__=LOG_" + Letter(i) + "\r\n";
        }
        dir.Write("bin/logvane.ini", ini);
        dir.Write("bin/logbale.ini", "[Setting]\r\nSavePath=" + saves + "/\r\n");
        settings.ini_path = dir / "bin/logbale.ini";
        LoadSavePath(settings, dir.Path());
        LoadMonitorSettings(settings, dir / "bin/logvane.ini", dir / "home/Log");
        CheckSavePath(settings, dir.Path());
    }

    std::string Log(const std::string& name, const std::string& text, int64_t mtime) {
        std::string path = dir.Write("Log/" + name, text);
        archivertest::SetFileTime(path, mtime);
        return path;
    }

    std::vector<std::string> Saved() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(saves)) names.push_back(e.path().string());
        return names;
    }
};

// A window over `settings`, shown offscreen, with the given days picked.
struct Window {
    explicit Window(ArchiverSettings& settings) : frame(settings), view(frame.View()) {
        frame.show();
        QApplication::processEvents();
    }
    void Days(QDate first, QDate last) {
        Find<QDateEdit>(view, "firstDayEdit")->setDate(first);
        Find<QDateEdit>(view, "lastDayEdit")->setDate(last);
    }
    QCheckBox* Box(int i) { return Find<QCheckBox>(view, QString("channelCheckBox%1").arg(i)); }
    QCheckBox* All() { return Find<QCheckBox>(view, "allCheckBox"); }
    void Save() { Find<QPushButton>(view, "saveButton")->click(); }

    CMainFrame frame;
    CLogbaleView* view;
};

// Every text of the form reads on its own background at 4.5:1 or better, under a light and
// under a dark palette (the cream and the white field stay under the light one).
TEST_F(ArchiverWindowTest, EveryTextReadsUnderALightAndADarkPalette) {
    Load(20);
    for (const bool dark : {false, true}) {
        testsupport::ScopedAppPalette palette(dark ? testsupport::DarkPalette()
                                                   : testsupport::LightPalette());
        Window w(settings);
        w.view->findChild<QLabel*>("versionLabel")->show();
        EXPECT_EQ(testsupport::TextsThatDoNotRead(&w.frame), std::vector<std::string>{})
            << (dark ? "dark" : "light");
        if (!dark) {
            EXPECT_EQ(w.view->palette().color(QPalette::Window), QColor(253, 246, 227))
                << "the designed cream stays under a light palette";
        }
    }
}

// The form follows the colour scheme live, as the portal's signal (the slot it reaches) and the
// application palette change it: cream in a light scheme, the dark page in a dark one, and
// every text reads on it, also where the portal and the palette disagree.
TEST_F(ArchiverWindowTest, FormFollowsTheColourSchemeAndEveryTextReads) {
    Load(20);
    testsupport::ScopedAppPalette light(testsupport::LightPalette());
    Window w(settings);
    auto* watcher = Find<ColourSchemeWatcher>(&w.frame, "colourSchemeWatcher");
    ASSERT_NE(watcher, nullptr);
    const QColor cream = QColor::fromRgb(UtilsLib::kLightPage.background);
    const QColor dark = QColor::fromRgb(UtilsLib::kDarkPage.background);
    auto check = [&](const char* name, const QColor& expected) {
        EXPECT_EQ(w.view->palette().color(QPalette::Window), expected) << name;
        EXPECT_EQ(testsupport::TextsThatDoNotRead(&w.frame), std::vector<std::string>{}) << name;
    };
    auto portal = [&](uint value) {
        watcher->onSettingChanged("org.freedesktop.appearance", "color-scheme",
                                  QDBusVariant(QVariant::fromValue(value)));
    };
    check("light palette", cream);
    portal(1);
    check("portal: dark over the light palette", dark);
    portal(0);
    check("portal: no preference, light palette", cream);
    {
        testsupport::ScopedAppPalette dark_palette(testsupport::DarkPalette());
        check("dark palette", dark);
        portal(2);
        check("portal: light over the dark palette", cream);
        portal(0);
    }
    check("light palette again", cream);
}

// The form as a user first sees it: title, fixed size, captions from logvane.ini, every box
// ticked, today in both pickers, the save folder read only on the window's colour, the version
// label hidden. 20
// channels fill two columns of ten; 11 leave one box at the top of the right column.
TEST_F(ArchiverWindowTest, FormShowsTheChannelsInTwoColumnsOfTen) {
    for (int count : {20, 11}) {
        SCOPED_TRACE(count);
        Load(count);
        Window w(settings);
        EXPECT_EQ(w.frame.windowTitle(), "Logbale");
        EXPECT_EQ(w.frame.minimumSize(), w.frame.maximumSize());
        EXPECT_FALSE(w.frame.windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(w.All()->isChecked());
        EXPECT_EQ(w.view->findChild<QCheckBox*>(QString("channelCheckBox%1").arg(count)), nullptr);
        for (int i = 0; i < count; ++i) {
            QCheckBox* box = w.Box(i);
            EXPECT_EQ(box->text().toStdString(), "Channel " + Letter(i));
            EXPECT_TRUE(box->isChecked()) << i;
            const QPoint at = box->mapTo(w.view, QPoint(0, 0));
            const QPoint first = w.Box(i - i % 10)->mapTo(w.view, QPoint(0, 0));
            const QPoint left = w.Box(i % 10)->mapTo(w.view, QPoint(0, 0));
            EXPECT_EQ(at.x(), first.x()) << i << ": one column per ten channels";
            EXPECT_EQ(at.y(), left.y()) << i << ": rows run alike in both columns";
            if (i % 10 > 0) {
                EXPECT_GT(at.y(), w.Box(i - 1)->mapTo(w.view, QPoint(0, 0)).y()) << i;
            }
            if (i >= 10) {
                EXPECT_GT(at.x(), left.x() + w.Box(i % 10)->width() / 2) << i;
            }
        }
        EXPECT_EQ(Find<QDateEdit>(w.view, "firstDayEdit")->date(), QDate::currentDate());
        EXPECT_EQ(Find<QDateEdit>(w.view, "lastDayEdit")->date(), QDate::currentDate());
        EXPECT_TRUE(Find<QDateEdit>(w.view, "firstDayEdit")->calendarPopup());
        auto* path = Find<QLineEdit>(w.view, "savePathEdit");
        EXPECT_EQ(path->text().toStdString(), saves);
        EXPECT_TRUE(path->isReadOnly());
        EXPECT_EQ(path->palette().color(QPalette::Base), path->palette().color(QPalette::Window))
            << "a read-only field does not look like one to type in";
        EXPECT_EQ(w.view->palette().color(QPalette::Window), QColor(253, 246, 227));
        auto* version = Find<QLabel>(w.view, "versionLabel");
        EXPECT_FALSE(version->isVisible());
        EXPECT_EQ(version->text().toStdString().rfind("Ver.1.", 0), 0u);
    }
}

TEST_F(ArchiverWindowTest, AllTicksEveryBoxAndNoBoxTicksAll) {
    Load(12);
    Window w(settings);
    w.All()->click();
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(w.Box(i)->isChecked()) << i;
    w.Box(5)->click();
    EXPECT_FALSE(w.All()->isChecked());
    EXPECT_TRUE(w.Box(5)->isChecked());
    w.All()->click();
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(w.Box(i)->isChecked()) << i;
    w.Box(0)->click();
    EXPECT_TRUE(w.All()->isChecked());
}

// A Save over two days takes the files that the date rule takes, channels in index order
// with each channel's logs before its archives, only of ticked channels; the archive is named
// after the clock and reads back with unzip and Python's zipfile. Save is enabled again.
TEST_F(ArchiverWindowTest, SaveArchivesTheChosenChannelsAndDays) {
    Load(3);
    const int64_t in_range = Local(2015, 2, 1, 23, 59, 59);
    const int64_t after = Local(2015, 2, 2, 0, 0, 0);
    Log("LOG_A/AA20150131-001.log", "a by name\r\n", after);
    Log("LOG_A/AA20150120-001.log", "a appended later\r\n", in_range);
    Log("LOG_A/AA20150131-001.zip", "an archive", after);
    Log("LOG_A/AA20150202-001.log", "too late\r\n", after);
    Log("LOG_B/BB20150201-001.log", "b unticked\r\n", in_range);
    Log("LOG_C/CC20150201-003.log", "c\r\n", after);

    Window w(settings);
    w.Days(QDate(2015, 1, 31), QDate(2015, 2, 1));
    w.Box(1)->click();
    const std::time_t now = 1422748799;
    w.view->SetClock([now] { return now; });
    MessageCatcher messages;
    // Pressed from the keyboard: the focus stays on Save afterwards.
    auto* save = Find<QPushButton>(w.view, "saveButton");
    w.frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.frame));
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Space);
    EXPECT_TRUE(messages.texts.empty()) << messages.texts[0];
    EXPECT_TRUE(save->isEnabled());
    // The widget that has the focus when the window is active again.
    EXPECT_EQ(w.frame.focusWidget(), save);

    const std::string archive = MakeArchivePath(saves, now);
    ASSERT_EQ(Saved(), std::vector<std::string>{archive});
    std::string report;
    EXPECT_TRUE(archivertest::UnzipTest(archive, &report)) << report;
    std::vector<archivertest::PyEntry> read;
    ASSERT_TRUE(archivertest::PythonRead(archive, read, &report)) << report;
    std::vector<std::string> names;
    for (const auto& e : read) names.push_back(e.name);
    // Within a channel the logs come in directory order, so compare them as a set.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2),
              (std::set<std::string>{"LOG_A/AA20150120-001.log", "LOG_A/AA20150131-001.log"}));
    EXPECT_EQ(names[2], "LOG_A/AA20150131-001.zip");
    EXPECT_EQ(names[3], "LOG_C/CC20150201-003.log");
    EXPECT_TRUE(archivertest::TempFilesIn(dir / "home").empty());
}

// Nothing to save, or a day the calendar cannot hold: a message, no archive, Save enabled.
TEST_F(ArchiverWindowTest, NothingToSaveWritesNothing) {
    Load(2);
    Log("LOG_A/AA20150131-001.log", "x\r\n", Local(2015, 1, 31, 12, 0, 0));
    struct Case {
        const char* name;
        bool untick_all;
        QDate first, last;
        const char* message;  // how it begins
    } const cases[] = {
        {"no channel ticked", true, QDate(2015, 1, 31), QDate(2015, 1, 31), "There is no file!"},
        {"end day before start day", false, QDate(2015, 2, 1), QDate(2015, 1, 31),
         "There is no file!"},
        {"a day before 1970", false, QDate(1960, 1, 1), QDate(2015, 1, 31),
         "Cannot archive the days from 1960-01-01 to 2015-01-31"},
    };
    for (const Case& c : cases) {
        Window w(settings);
        w.Days(c.first, c.last);
        if (c.untick_all) w.All()->click();
        MessageCatcher messages;
        w.Save();
        ASSERT_EQ(messages.texts.size(), 1u) << c.name;
        EXPECT_EQ(messages.texts[0].rfind(c.message, 0), 0u) << c.name << ": " << messages.texts[0];
        EXPECT_TRUE(Saved().empty()) << c.name;
        EXPECT_TRUE(Find<QPushButton>(w.view, "saveButton")->isEnabled()) << c.name;
    }
}

// What the progress dialog shows, recorded at every change of its status line.
struct Shown {
    std::string status;
    bool cancel_enabled;
    int value, maximum;
};

// Records the progress dialog of the next Save, and runs `at_first` once when it first shows
// an entry's name.
struct DialogWatch {
    DialogWatch(CLogbaleView* view, std::function<void(CDialogZipStatus*)> at_first = {}) {
        QObject::connect(
            view, &CLogbaleView::progressDialogOpened, view, [this, at_first](CDialogZipStatus* d) {
                dialog = d;
                QObject::connect(
                    d, &CDialogZipStatus::statusShown, d, [this, d, at_first](const QString& text) {
                        auto* bar = d->findChild<QProgressBar*>("progressBar");
                        shown.push_back({text.toStdString(),
                                         d->findChild<QPushButton*>("cancelButton")->isEnabled(),
                                         bar->value(), bar->maximum()});
                        if (!fired && !text.isEmpty() && at_first) {
                            fired = true;
                            at_first(d);
                        }
                    });
                QObject::connect(d, &QDialog::finished, d, [this, d] {
                    title = d->windowTitle().toStdString();
                    result = d->Result();
                });
            });
    }
    CDialogZipStatus* dialog = nullptr;
    bool fired = false;
    std::vector<Shown> shown;
    std::string title;
    ZipResult result = ZipResult::kEmptyList;
};

// The dialog is titled with the archive's name; its status line shows entry names in list
// order, then "Saving" with the archive's full path, by then with a full bar and Cancel
// disabled. Esc and the close button do not end it.
TEST_F(ArchiverWindowTest, ProgressShowsNamesThenSaving) {
    Load(1);
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("LOG_A/AA20150131-00" + std::to_string(i) + ".log");
        Log(names.back(), archivertest::MakeLogText(ZIP_CHUNK_SIZE * 2, i),
            Local(2015, 1, 31, 8, 0, i));
    }
    Window w(settings);
    w.Days(QDate(2015, 1, 31), QDate(2015, 1, 31));
    w.view->SetClock([] { return std::time_t{1422748799}; });
    bool survived_escape = false;
    DialogWatch watch(w.view, [&](CDialogZipStatus* d) {
        QTest::keyClick(d, Qt::Key_Escape);
        d->close();
        survived_escape = d->isVisible();
    });
    w.Save();

    const std::string archive = MakeArchivePath(saves, 1422748799);
    EXPECT_TRUE(survived_escape);
    EXPECT_EQ(watch.title, fs::path(archive).filename().string());
    EXPECT_EQ(watch.result, ZipResult::kWritten);
    ASSERT_GE(watch.shown.size(), 2u);
    const Shown& last = watch.shown.back();
    EXPECT_EQ(last.status, "Saving " + archive);
    EXPECT_FALSE(last.cancel_enabled);
    EXPECT_EQ(last.value, last.maximum);
    std::sort(names.begin(), names.end());  // the directory's order is not known; check sets
    size_t named = 0;
    for (size_t i = 0; i + 1 < watch.shown.size(); ++i) {
        if (watch.shown[i].status.empty()) continue;
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), watch.shown[i].status))
            << watch.shown[i].status;
        EXPECT_TRUE(watch.shown[i].cancel_enabled);
        ++named;
    }
    EXPECT_GE(named, 1u);
    EXPECT_TRUE(archivertest::UnzipTest(archive));
}

// Cancel while a large Save compresses: the dialog closes without a message, and neither an
// archive nor a temporary file is left.
TEST_F(ArchiverWindowTest, CancelLeavesNothing) {
    Load(1);
    for (int i = 0; i < 6; ++i) {
        Log("LOG_A/AA20150131-00" + std::to_string(i) + ".log",
            archivertest::MakeLogText(4 << 20, i), Local(2015, 1, 31, 8, 0, i));
    }
    Window w(settings);
    w.Days(QDate(2015, 1, 31), QDate(2015, 1, 31));
    DialogWatch watch(
        w.view, [](CDialogZipStatus* d) { d->findChild<QPushButton*>("cancelButton")->click(); });
    MessageCatcher messages;
    w.Save();
    EXPECT_EQ(watch.result, ZipResult::kCancelled);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_TRUE(Saved().empty());
    EXPECT_TRUE(archivertest::TempFilesIn(dir / "home").empty());
}

// The writer's messages appear over the progress dialog while it is still open.
TEST_F(ArchiverWindowTest, WriterMessagesAppearOverTheDialog) {
    Load(1);
    Log("LOG_A/AA20150131-001.log", "x\r\n", Local(2015, 1, 31, 8, 0, 0));
    dir.Write("profile-is-a-file", "");
    ScopedEnv profile("HOME", dir / "profile-is-a-file");
    Window w(settings);
    w.Days(QDate(2015, 1, 31), QDate(2015, 1, 31));
    DialogWatch watch(w.view);
    MessageCatcher messages;
    w.Save();
    ASSERT_EQ(messages.texts, std::vector<std::string>{"Cannot open temp file!"});
    ASSERT_NE(watch.dialog, nullptr);
    EXPECT_EQ(messages.parents[0], watch.dialog);
    EXPECT_EQ(watch.result, ZipResult::kTempFileFailed);
    EXPECT_TRUE(Saved().empty());
}

// "..." opens a folder picker at the save folder; OK stores the picked folder in
// logbale.ini and shows it, Cancel changes nothing.
TEST_F(ArchiverWindowTest, BrowseStoresThePickedFolderOnOkOnly) {
    Load(1);
    const std::string picked = dir / "picked";
    fs::create_directories(picked);
    const std::string before = TempDir::Read(settings.ini_path);
    for (bool ok : {false, true}) {
        Window w(settings);
        std::string start_folder;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            start_folder = dialog->directory().absolutePath().toStdString();
            if (ok) {
                dialog->setDirectory(QString::fromStdString(picked));
                dialog->selectFile(QString::fromStdString(picked));
                static_cast<QDialog*>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
        answer.start();
        // Pressed with Space: afterwards the focus is back on "...", so that a second Space
        // opens the picker again instead of pressing Save.
        auto* browse = Find<QPushButton>(w.view, "browseButton");
        w.frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.frame));
        browse->setFocus();
        QTest::keyClick(browse, Qt::Key_Space);
        EXPECT_EQ(start_folder, saves) << ok;
        EXPECT_TRUE(browse->isEnabled());
        EXPECT_EQ(w.frame.focusWidget(), browse) << ok;
        const std::string shown = Find<QLineEdit>(w.view, "savePathEdit")->text().toStdString();
        if (ok) {
            EXPECT_EQ(shown, picked);
            EXPECT_EQ(TempDir::Read(settings.ini_path), FormatArchiverIni(picked));
        } else {
            EXPECT_EQ(shown, saves);
            EXPECT_EQ(TempDir::Read(settings.ini_path), before);
        }
    }
}

// Help > About Logbale... shows the version strings of the running file; File > Exit closes
// the window.
TEST_F(ArchiverWindowTest, MenusShowAboutAndExit) {
    Load(1);
    Window w(settings);
    std::string version;
    bool icon_shown = false;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
            version = about->findChild<QLabel*>("aboutVersionLabel")->text().toStdString();
            icon_shown = !about->findChild<QLabel*>("aboutIcon")->pixmap().isNull();
            about->accept();
        }
    });
    answer.start();
    Find<QAction>(&w.frame, "aboutAction")->trigger();
    EXPECT_EQ(version.rfind("Logbale, Version 1.", 0), 0u) << version;
    EXPECT_TRUE(icon_shown);
    EXPECT_FALSE(w.frame.windowIcon().isNull());
    Find<QAction>(&w.frame, "exitAction")->trigger();
    EXPECT_FALSE(w.frame.isVisible());
}

// The real executable without arguments loads its window module from its own folder and
// opens the window (offscreen); it reads its settings files there. An unattended run links no
// Qt at all.
TEST_F(ArchiverWindowTest, ExecutableOpensItsWindowFromTheModuleBesideIt) {
    const std::string logbale = archivertest::CopyLogbale(dir / "bin");
    fs::copy_file(LOGBALE_WINDOW_MODULE_PATH,
                  dir / ("bin/" + fs::path(LOGBALE_WINDOW_MODULE_PATH).filename().string()));
    Load(3);
    testsupport::ChildProcess child(testsupport::ChildOptions(
        {logbale}, testsupport::EnvironmentWith(
                       {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", dir / "home"}})));
    ASSERT_TRUE(child.Started());
    std::string maps;
    for (int i = 0; i < 500; ++i) {
        maps = TempDir::Read("/proc/" + std::to_string(child.Pid()) + "/maps");
        if (maps.find("liblogbale_window.so") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still running a second later: the window stays until the user closes it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(child.Wait(std::chrono::milliseconds(0)), -1);
    child.Kill();
    EXPECT_NE(maps.find("liblogbale_window.so"), std::string::npos);
    EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos);

    EXPECT_EQ(TempDir::Read(LOGBALE_PATH).find("libQt6"), std::string::npos);
}

// In a Wayland session (a headless weston) the real executable opens its window on Qt's
// Wayland platform and keeps it until the user closes it.
TEST_F(ArchiverWindowTest, ExecutableOpensItsWindowInAWaylandSession) {
    testsupport::HeadlessWeston weston;
    if (!weston.Available()) GTEST_SKIP() << weston.Why();
    const std::string logbale = archivertest::CopyLogbale(dir / "bin");
    fs::copy_file(LOGBALE_WINDOW_MODULE_PATH,
                  dir / ("bin/" + fs::path(LOGBALE_WINDOW_MODULE_PATH).filename().string()));
    Load(3);
    testsupport::EnvChanges env = weston.ClientEnvironment();
    env["XDG_RUNTIME_DIR"] = dir / "home";
    testsupport::ChildOptions options({logbale}, testsupport::EnvironmentWith(env));
    options.err = testsupport::Redirect::File(dir / "stderr.txt");
    testsupport::ChildProcess child(std::move(options));
    ASSERT_TRUE(child.Started());
    std::string maps;
    for (int i = 0; i < 500; ++i) {
        maps = TempDir::Read("/proc/" + std::to_string(child.Pid()) + "/maps");
        if (maps.find("libQt6WaylandClient") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(child.Wait(std::chrono::milliseconds(0)), -1) << TempDir::Read(dir / "stderr.txt");
    child.Kill();
    EXPECT_NE(maps.find("liblogbale_window.so"), std::string::npos);
    EXPECT_NE(maps.find("libQt6WaylandClient"), std::string::npos)
        << TempDir::Read(dir / "stderr.txt");
}

}  // namespace

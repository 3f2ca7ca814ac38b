// Edit > Channels on Qt's offscreen platform: the rules beside their fields as the user types,
// OK that asks, fails with the reason or saves the settings file, and the restart it offers.
#include "monitor/window/dialog_channels.h"

#include <QSpinBox>
#include <deque>

#include "monitor/monitor_core.h"
#include "monitor/window/window_test_fixture.h"
#include "settings/settings_rewrite.h"

namespace monitorwindowtest {
namespace {

namespace fs = std::filesystem;

// Answers the message boxes that open as the active modal widget, in order: each answer names
// the box it expects and the button it presses, and keeps the box's text.
class Answers {
public:
    struct Answer {
        const char* box;
        std::function<QAbstractButton*(QMessageBox*)> button;
    };
    explicit Answers(std::deque<Answer> answers) : m_answers(std::move(answers)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || m_answers.empty()) return;
            const Answer answer = m_answers.front();
            m_answers.pop_front();
            EXPECT_EQ(box->objectName().toStdString(), answer.box);
            texts.push_back(box->text().toStdString());
            QAbstractButton* button = answer.button(box);
            ASSERT_NE(button, nullptr) << answer.box;
            // From the event loop: the box runs a loop of its own.
            QTimer::singleShot(0, button, &QAbstractButton::click);
        });
        m_timer.start();
    }
    bool AllGiven() const { return m_answers.empty(); }

    std::vector<std::string> texts;

private:
    std::deque<Answer> m_answers;
    QTimer m_timer;
};

Answers::Answer Press(const char* box, QMessageBox::StandardButton button) {
    return {box, [button](QMessageBox* b) { return b->button(button); }};
}
Answers::Answer Press(const char* box, const char* button) {
    return {box, [button](QMessageBox* b) { return b->findChild<QAbstractButton*>(button); }};
}

// Channels saved for the next start are process-wide; a test leaves none behind.
class ChannelsTest : public WindowTest {
protected:
    void TearDown() override {
        (void)SaveChannels(ChannelsOf(GetSetting()), dir / "forget.ini");
        WindowTest::TearDown();
    }

    QLineEdit* Edit(const char* name, int channel) {
        return Find<QLineEdit>(dialog.get(), QString(name) + QString::number(channel));
    }
    QLabel* Problem(const char* name, int channel) {
        return Find<QLabel>(dialog.get(), QString(name) + QString::number(channel));
    }
    // True when `field` has the focus of its dialog (which it takes as it is active again).
    static bool HasFocus(QWidget* field) { return field->window()->focusWidget() == field; }
    // Replaces the field's text as a user would: select all, type.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else {
            QTest::keyClicks(edit, text);
        }
    }
    void Open(const std::string& ini) {
        dialog = std::make_unique<DialogChannels>(ini);
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    // Presses OK and waits until the dialog has answered (closed, or every box answered).
    void PressOk(const Answers& answers) {
        QTest::mouseClick(Find<QPushButton>(dialog.get(), "okButton"), Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return answers.AllGiven(); }, 5000));
        QApplication::processEvents();
    }

    testsupport::TempDir dir;
    std::unique_ptr<DialogChannels> dialog;
};

TEST_F(ChannelsTest, RulesShowBesideTheirFieldsAndOkWritesWhatTheNextStartReads) {
    const CSetting& running = TwoChannelSettings(dir.Path(), 1);
    const std::string ini = dir / "bin/logvane.ini";
    Open(ini);
    auto* count = Find<QSpinBox>(dialog.get(), "channelCountSpin");
    EXPECT_EQ(count->value(), 2);
    EXPECT_EQ(Edit("captionEdit", 2)->text(), "Second");
    EXPECT_FALSE(Find<QWidget>(dialog.get(), "channelRow3")->isVisible());
    EXPECT_FALSE(Problem("prefixProblem", 2)->isVisible());

    // A duplicate prefix shows beside both fields as it is typed; OK saves nothing.
    Type(Edit("prefixEdit", 2), "MA");
    EXPECT_TRUE(Problem("prefixProblem", 2)->isVisible());
    EXPECT_EQ(Problem("prefixProblem", 2)->text(), "also the prefix of channel 1");
    EXPECT_EQ(Problem("prefixProblem", 1)->text(), "also the prefix of channel 2");
    Answers none({});
    PressOk(none);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(fs::exists(ini));
    EXPECT_TRUE(HasFocus(Edit("prefixEdit", 1))) << "the first field to mend";
    Type(Edit("prefixEdit", 2), "DB");
    EXPECT_FALSE(Problem("prefixProblem", 1)->isVisible());
    EXPECT_FALSE(Problem("prefixProblem", 2)->isVisible());

    // A third channel: its row shows with the rules its empty fields break.
    count->setValue(3);
    EXPECT_TRUE(Find<QWidget>(dialog.get(), "channelRow3")->isVisible());
    EXPECT_EQ(Problem("folderProblem", 3)->text(), "a folder name is needed");
    EXPECT_EQ(Problem("prefixProblem", 3)->text(), "two characters are needed");
    EXPECT_EQ(Problem("captionProblem", 3)->text(), "no caption: the tab shows no text");
    Type(Edit("captionEdit", 3), " Net ");
    Type(Edit("folderEdit", 3), "NET_LOG");
    Type(Edit("prefixEdit", 3), "NE");
    Find<QSpinBox>(dialog.get(), "daysSpin3")->setValue(7);
    Type(Edit("captionEdit", 1), "Main app");
    for (const char* name : {"captionProblem", "folderProblem", "prefixProblem"}) {
        EXPECT_FALSE(Problem(name, 3)->isVisible()) << name;
    }

    Answers later({Press("channelsRestartMessage", "restartLaterButton")});
    PressOk(later);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->RestartChosen());
    ASSERT_EQ(later.texts.size(), 1u);
    EXPECT_NE(later.texts[0].find("The channels are saved in " + ini), std::string::npos);

    // The file: the loaded settings with the new channels, which the next start reads without
    // rewriting or reporting anything. The running record keeps its channels.
    CSetting expected = running;
    expected.LogMax = 3;
    expected.Log[0].Caption = "Main app";
    expected.Log[1].Prefix = "DB";
    expected.Log[2] = {"Net", "NET_LOG", "NE", 7};
    const std::string text = testsupport::TempDir::Read(ini);
    EXPECT_EQ(text, FormatSettings(expected));
    CSetting next;
    std::vector<SettingsChange> changes;
    EXPECT_EQ(LoadSettings(next, ini, {}, &changes), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(testsupport::TempDir::Read(ini), text);
    EXPECT_EQ(FormatSettings(next), text);
    EXPECT_EQ(GetSetting().LogMax, 2);
    EXPECT_EQ(GetSetting().Log[0].Caption, "Main");
}

// Shared folders are saved only when the user says so; a write that fails names the file and
// the reason, and the dialog stays open with what was typed.
TEST_F(ChannelsTest, SharedFolderIsAskedForAndAFailedWriteKeepsTheDialogOpen) {
    TwoChannelSettings(dir.Path(), 1);
    const std::string ini = dir / "logvane.ini";
    fs::create_directories(ini);  // a folder where the file belongs
    Open(ini);
    Type(Edit("folderEdit", 2), "MAIN_LOG");
    EXPECT_EQ(Problem("folderProblem", 2)->text(), "also the folder of channel 1");

    Answers cancel({Press("channelsSharedMessage", QMessageBox::Cancel)});
    PressOk(cancel);
    ASSERT_EQ(cancel.texts.size(), 1u);
    EXPECT_NE(cancel.texts[0].find("Channels 1 and 2 write into the same folder \"MAIN_LOG\"."),
              std::string::npos);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(HasFocus(Edit("folderEdit", 1))) << "the first shared folder";

    Answers failed({Press("channelsSharedMessage", QMessageBox::Save),
                    Press("channelsSaveFailedMessage", QMessageBox::Ok)});
    PressOk(failed);
    ASSERT_EQ(failed.texts.size(), 2u);
    EXPECT_EQ(failed.texts[1], "The channels could not be saved to " + ini + ": Is a directory.");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Edit("folderEdit", 2)->text(), "MAIN_LOG");

    fs::remove(ini);
    Answers saved({Press("channelsSharedMessage", QMessageBox::Save),
                   Press("channelsRestartMessage", "restartLaterButton")});
    PressOk(saved);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_NE(testsupport::TempDir::Read(ini).find("[LOG_02]\r\nCaption__=Second\r\n"
                                                   "DirName__=MAIN_LOG\r\n"),
              std::string::npos);
}

// From the menu of a running monitor: "Restart now" takes File > Restart's way (the run ends
// in order for a fresh start), and the settings file holds the new caption for that start.
TEST_F(ChannelsTest, RestartNowRestartsTheRunningMonitor) {
    const int port = testsupport::FreePort();
    CSetting& settings = TwoChannelSettings(dir.Path(), port);
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
    frame->Start(settings);
    const std::string ini = GetIniPath();
    fs::remove(ini);

    Answers now({Press("channelsRestartMessage", "restartNowButton")});
    OnModal fill("channelsDialog", [](QWidget* channels) {
        auto* caption = Find<QLineEdit>(channels, "captionEdit2");
        caption->setText("Renamed");
        QTimer::singleShot(0, Find<QPushButton>(channels, "okButton"), &QPushButton::click);
    });
    Find<QAction>(frame.get(), "channelsAction")->trigger();
    EXPECT_TRUE(fill.Done());
    EXPECT_TRUE(now.AllGiven());
    ASSERT_NE(frame->View()->Core(), nullptr);
    EXPECT_TRUE(frame->View()->Core()->IsRestarting());
    EXPECT_TRUE(WaitFor([&] { return frame->IsClosed(); }));
    frame.reset();
    EXPECT_NE(testsupport::TempDir::Read(ini).find("[LOG_02]\r\nCaption__=Renamed\r\n"),
              std::string::npos);
    fs::remove(ini);
}

}  // namespace
}  // namespace monitorwindowtest

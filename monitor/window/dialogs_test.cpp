// The monitor's dialogs on Qt's offscreen platform: highlight rules, Options, Grep over real
// log files, About. Controls are reached by name.
#include <QDateEdit>

#include "monitor/window/grep_result_list.h"
#include "monitor/window/window_test_fixture.h"
#include "tests/support/scoped_env.h"

namespace monitorwindowtest {
namespace {

// The rules dialog from the Edit menu: a rule that does not compile is refused with the
// engine's message and the dialog stays open; OK then saves the rules and paints with them.
TEST_F(WindowTest, HighlightRulesDialogRefusesABadExpressionThenSavesTheRules) {
    testsupport::TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    CMainFrame frame(/*use_tray=*/false);
    frame.View()->CreateChannels(TwoChannelSettings(dir.Path(), 1));
    CDialogListBox* page = frame.View()->Pages().GetPage(0);
    AddLines(page, {"disk 42 gone", "user alice"});

    QStringList messages;
    int step = 0;
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->text();
            box->accept();
            return;
        }
        auto* dialog = qobject_cast<CDialogHighlight*>(modal);
        if (dialog == nullptr) return;
        auto* table = Find<QTableWidget>(dialog, "rulesTable");
        auto* ok = Find<QPushButton>(dialog, "okButton");
        if (step == 0) {
            Find<QCheckBox>(dialog, "levelColoursCheck")->setChecked(false);
            Find<QPushButton>(dialog, "addRuleButton")->click();
            Find<QPushButton>(dialog, "addRuleButton")->click();
            table->item(0, 0)->setText("user");
            table->item(1, 0)->setText("disk (\\d+");
            table->item(1, 1)->setCheckState(Qt::Checked);
            table->setCurrentCell(1, 0);
            Find<QPushButton>(dialog, "moveRuleUpButton")->click();  // the expression first
            step = 1;
            // Clicked from the event loop: a timer is not called again while it runs, and
            // the refusal's message box runs a loop of its own.
            QTimer::singleShot(0, ok, &QPushButton::click);
        } else if (step == 1 && !messages.isEmpty()) {
            EXPECT_EQ(table->currentRow(), 0) << "the refused rule is selected";
            table->item(0, 0)->setText("disk (\\d+)");
            step = 2;
            QTimer::singleShot(0, ok, &QPushButton::click);
        }
    });
    driver.start();
    Find<QAction>(&frame, "highlightRulesAction")->trigger();
    driver.stop();

    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toStdString(),
              "Rule 1 cannot be used.\nThe regular expression \"disk (\\d+\" does not compile: "
              "missing closing parenthesis at offset 9");
    const monitor::HighlightSettings saved = monitor::LoadHighlightFile();
    EXPECT_FALSE(saved.levels);
    ASSERT_EQ(saved.rules.size(), 2u);
    EXPECT_EQ(saved.rules[0].pattern, (monitor::LinePattern{"disk (\\d+)", true, false}));
    EXPECT_EQ(saved.rules[1].pattern, (monitor::LinePattern{"user", false, false}));
    EXPECT_EQ(frame.View()->Marker().Settings(), saved);
    ASSERT_NE(saved.rules[0].colour, saved.rules[1].colour);
    EXPECT_EQ(MarkOf(page, 0), saved.rules[0].colour);
    EXPECT_EQ(MarkOf(page, 1), saved.rules[1].colour);
}

// Move Up and Move Down only where the current rule can move; Add starts editing the new
// rule's text at once.
TEST_F(WindowTest, HighlightRulesButtonsFollowTheCurrentRule) {
    monitor::HighlightSettings settings;
    settings.rules = {{{"a", false, false}, 0x111111}, {{"b", false, false}, 0x222222}};
    CDialogHighlight dialog(settings);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* table = Find<QTableWidget>(&dialog, "rulesTable");
    auto* up = Find<QPushButton>(&dialog, "moveRuleUpButton");
    auto* down = Find<QPushButton>(&dialog, "moveRuleDownButton");
    auto* remove = Find<QPushButton>(&dialog, "removeRuleButton");
    struct Case {
        int row;
        bool up, down, remove;
    };
    static const Case kCases[] = {
        {-1, false, false, false}, {0, false, true, true}, {1, true, false, true}};
    for (const Case& c : kCases) {
        table->setCurrentCell(c.row, c.row < 0 ? -1 : 0);
        EXPECT_EQ(up->isEnabled(), c.up) << c.row;
        EXPECT_EQ(down->isEnabled(), c.down) << c.row;
        EXPECT_EQ(remove->isEnabled(), c.remove) << c.row;
    }
    table->setCurrentCell(0, 0);
    down->click();
    EXPECT_EQ(table->item(1, 0)->text(), "a");
    EXPECT_FALSE(down->isEnabled()) << "the moved rule is last now";
    EXPECT_TRUE(up->isEnabled());

    QTest::keyClick(Find<QPushButton>(&dialog, "addRuleButton"), Qt::Key_Space);
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->currentRow(), 2);
    EXPECT_FALSE(down->isEnabled());
    ASSERT_TRUE(WaitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }))
        << "the new rule's text is being edited";
    QTest::keyClicks(QApplication::focusWidget(), "typed at once");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The editor commits on Return from the event loop.
    EXPECT_TRUE(WaitFor([&] { return table->item(2, 0)->text() == "typed at once"; }))
        << table->item(2, 0)->text().toStdString();
    remove->click();
    remove->click();
    remove->click();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(remove->isEnabled());
}

// Rules that cannot be saved (a folder where their file belongs) are still used, and the box
// names the file and the system's reason.
TEST_F(WindowTest, HighlightRulesThatCannotBeSavedNameTheCause) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv config_env("XDG_CONFIG_HOME", dir.Path());
    std::filesystem::create_directories(monitor::GetHighlightPath());
    CLogvaneView view;
    view.CreateChannels(TwoChannelSettings(dir.Path(), 1));
    OnModal ok("highlightDialog", [](QWidget* dialog) {
        Find<QCheckBox>(dialog, "levelColoursCheck")->click();
        QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    });
    const QString told = MessageOf([&] { view.EditHighlightRules(); });
    EXPECT_TRUE(ok.Done());
    EXPECT_EQ(told.toStdString(), "The highlight rules could not be saved to\n" +
                                      monitor::GetHighlightPath() + ": Is a directory.");
}

// The Options dialog over the settings file beside the test binary. One test, since every
// step writes that one file.
TEST_F(ViewTest, OptionsStoreOnlyWhatChangedAndShowTheFontOnEveryPage) {
    namespace fs = std::filesystem;
    const std::string ini = GetIniPath();
    CSetting& settings = GetSetting();
    // A font the system has, so that the stored values select their items.
    const std::vector<std::string> names = [] {
        std::vector<std::string> families;
        for (const QString& f : QFontDatabase::families()) families.push_back(f.toStdString());
        return monitor::FontNameList(families);
    }();
    ASSERT_FALSE(names.empty()) << "no font installed";
    settings.FontName = names.front();
    settings.FontSize = 10;
    view->Pages().SetLineFont(settings.FontName, settings.FontSize);
    ASSERT_EQ(SaveSettings(), 0);
    const std::string bytes = testsupport::TempDir::Read(ini);
    const fs::file_time_type old_time = fs::last_write_time(ini) - std::chrono::hours(1);
    fs::last_write_time(ini, old_time);

    auto run = [&](std::function<void(QWidget*)> action) {
        OnModal on_options("optionsDialog", std::move(action));
        const bool ok = view->ShowOptions();
        EXPECT_TRUE(on_options.Done());
        return ok;
    };
    // The lists as the dialog shows them, and OK without changes: nothing written.
    EXPECT_TRUE(run([&](QWidget* dialog) {
        auto* fonts = Find<QComboBox>(dialog, "fontCombo");
        auto* sizes = Find<QComboBox>(dialog, "sizeCombo");
        EXPECT_EQ(fonts->count(), static_cast<int>(names.size()));
        for (int i = 0; i < fonts->count(); ++i) {
            EXPECT_FALSE(fonts->itemText(i).startsWith('@'));
            for (int k = 0; k < i; ++k) {
                EXPECT_NE(fonts->itemText(i).compare(fonts->itemText(k), Qt::CaseInsensitive), 0);
            }
        }
        EXPECT_EQ(fonts->currentText().toStdString(), names.front());
        EXPECT_EQ(sizes->count(), 15);
        EXPECT_EQ(sizes->currentText(), "10");
        EXPECT_EQ(Find<QLineEdit>(dialog, "editorEdit")->text().toStdString(), settings.Editor);
        Find<QPushButton>(dialog, "okButton")->click();
    }));
    EXPECT_EQ(testsupport::TempDir::Read(ini), bytes);
    EXPECT_EQ(fs::last_write_time(ini), old_time);

    // Size 10 -> 12: the file holds the new Font_____ line, every page shows 12 points.
    EXPECT_TRUE(run([&](QWidget* dialog) {
        Find<QComboBox>(dialog, "sizeCombo")->setCurrentText("12");
        Find<QPushButton>(dialog, "okButton")->click();
    }));
    EXPECT_NE(testsupport::TempDir::Read(ini).find("Font_____=" + names.front() + ",12\r\n"),
              std::string::npos);
    EXPECT_EQ(page0->List()->font().pointSize(), 12);
    EXPECT_EQ(page1->List()->font().pointSize(), 12);

    // Browsing to another program and then Cancel stores nothing. The picker starts in the
    // editor's folder; afterwards the current folder is the program's own again.
    const std::string program = dir.Write("tools/my editor", "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
    settings.Editor = dir / "tools/old editor";
    const std::string before_browse = testsupport::TempDir::Read(ini);
    QDir::setCurrent(QString::fromStdString(dir.Path()));
    EXPECT_FALSE(run([&](QWidget* dialog) {
        OnModal on_picker("editorFileDialog", [&](QWidget* picker) {
            auto* files = qobject_cast<QFileDialog*>(picker);
            EXPECT_EQ(files->directory().absolutePath().toStdString(), dir / "tools");
            files->selectFile(QString::fromStdString(program));
            static_cast<QDialog*>(files)->accept();
        });
        Find<QPushButton>(dialog, "browseButton")->click();
        EXPECT_TRUE(on_picker.Done());
        EXPECT_EQ(Find<QLineEdit>(dialog, "editorEdit")->text().toStdString(), program);
        EXPECT_EQ(QDir::currentPath().toStdString(),
                  UtilsLib::GetPathFolder(UtilsLib::GetModulePath()));
        Find<QPushButton>(dialog, "cancelButton")->click();
    }));
    EXPECT_EQ(settings.Editor, dir / "tools/old editor");
    EXPECT_EQ(testsupport::TempDir::Read(ini), before_browse);

    // A stored font the system lacks: no selection, and OK insists until one is chosen.
    settings.FontName = "No Such Font Anywhere";
    settings.FontSize = 25;
    EXPECT_TRUE(run([&](QWidget* dialog) {
        auto* fonts = Find<QComboBox>(dialog, "fontCombo");
        auto* sizes = Find<QComboBox>(dialog, "sizeCombo");
        EXPECT_EQ(fonts->currentIndex(), -1);
        EXPECT_EQ(sizes->currentIndex(), -1);
        auto* ok = Find<QPushButton>(dialog, "okButton");
        EXPECT_EQ(MessageOf([&] { ok->click(); }), "Select font and size.");
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
        fonts->setCurrentIndex(0);
        EXPECT_EQ(MessageOf([&] { ok->click(); }), "Select font and size.");
        sizes->setCurrentText("8");
        ok->click();
    }));
    EXPECT_EQ(settings.FontName, names.front());
    EXPECT_EQ(settings.FontSize, 8);
    EXPECT_EQ(page1->List()->font().pointSize(), 8);

    // A settings file that cannot be written: the message names the file and the cause, and
    // the new values apply all the same.
    fs::remove(ini);
    fs::create_directory(ini);
    QString message;
    EXPECT_TRUE(run([&](QWidget* dialog) {
        Find<QComboBox>(dialog, "sizeCombo")->setCurrentText("14");
        message = MessageOf([&] { Find<QPushButton>(dialog, "okButton")->click(); });
    }));
    fs::remove(ini);
    EXPECT_TRUE(message.contains(QString::fromStdString(ini))) << message.toStdString();
    EXPECT_TRUE(message.contains("Is a directory")) << message.toStdString();
    EXPECT_EQ(page0->List()->font().pointSize(), 14);
}

// The Grep dialog over real log files, with its grep files in an application-data folder whose
// name has a blank, and an editor that records its arguments.
class GrepDialogTest : public WindowTest {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (m_dir / "my config").c_str(), 1);
        m_logs = m_dir / "logs";
        m_dir.Write("logs/MA20240307-001.log", "start\r\nan Error here\r\nend\r\n");
        m_dir.Write("logs/MA20240308-001.log", "error again\r\n");
        m_dir.Write("logs/notes.txt", "Error in a text file\r\n");
        m_editor_out = m_dir / "editor got";
        const std::string editor = m_dir.Write(
            "editor", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + m_editor_out + ".tmp\" && mv \"" +
                          m_editor_out + ".tmp\" \"" + m_editor_out + "\"\n");
        std::filesystem::permissions(editor, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        SetDefaultSettings(GetSetting());
        GetSetting().Editor = editor;
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // Clicks Find (or presses Enter in `enter_in`) and waits for the search; the text of the
    // message box it showed, "" for none.
    QString FindAndWait(CDialogGrep& grep, QWidget* enter_in = nullptr) {
        return MessageOf([&] {
            if (enter_in != nullptr) {
                QTest::keyClick(enter_in, Qt::Key_Return);
            } else {
                Find<QPushButton>(&grep, "findButton")->click();
            }
            QApplication::processEvents();
            EXPECT_TRUE(WaitFor([&] { return !grep.IsSearching(); }));
        });
    }
    static QStringList Items(QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        return items;
    }

    testsupport::TempDir m_dir;
    std::string m_logs;
    std::string m_editor_out;
};

TEST_F(GrepDialogTest, CompletesOnlyAFirstCharacterTypedIntoTheEmptyField) {
    m_dir.Write("my config/Orvex/Logvane/Grep.history", "Error\r\nexit\r\n");
    CDialogGrep grep(m_logs);
    grep.show();
    auto* combo = Find<QComboBox>(&grep, "searchCombo");
    QLineEdit* edit = combo->lineEdit();
    EXPECT_EQ(Items(combo).join("|"), "Error|exit");
    EXPECT_EQ(edit->text(), "");
    EXPECT_TRUE(Find<QPushButton>(&grep, "clearHistoryButton")->isEnabled());

    // Keys reach the field through the combo box, which has the focus (as typing does), or
    // at the edit field itself.
    for (QWidget* target : {static_cast<QWidget*>(combo), static_cast<QWidget*>(edit)}) {
        SCOPED_TRACE(target->metaObject()->className());
        edit->clear();
        QTest::keyClick(target, Qt::Key_E);
        EXPECT_EQ(edit->text(), "Error");
        EXPECT_EQ(edit->selectedText(), "rror");
        QTest::keyClick(target, Qt::Key_R);
        EXPECT_EQ(edit->text(), "Er") << "the typed character replaces the completion";
        EXPECT_EQ(edit->selectedText(), "");
        QTest::keyClick(target, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), "E") << "Backspace never completes";
        edit->selectAll();
        QTest::keyClick(target, Qt::Key_Delete);
        EXPECT_EQ(edit->text(), "") << "nor does Delete";
        edit->setText("x");
        QTest::keyClick(target, Qt::Key_E);
        EXPECT_EQ(edit->text(), "xe") << "a field with text does not complete";
        edit->clear();
        QTest::keyClick(target, Qt::Key_Q);
        EXPECT_EQ(edit->text(), "q") << "nothing begins with q";
    }
}

TEST_F(GrepDialogTest, FindOpensTheResultInTheEditorOrSaysNotFound) {
    namespace fs = std::filesystem;
    CDialogGrep grep(m_logs);
    grep.show();
    auto* combo = Find<QComboBox>(&grep, "searchCombo");
    auto* clear = Find<QPushButton>(&grep, "clearHistoryButton");
    auto* directory = Find<QLineEdit>(&grep, "directoryEdit");
    EXPECT_EQ(Find<QLineEdit>(&grep, "filterEdit")->text(), "*.log");
    EXPECT_EQ(directory->text().toStdString(), m_logs);
    EXPECT_FALSE(clear->isEnabled()) << "an empty history";

    // Enter in the directory field does nothing; in the search field it runs Find.
    combo->setEditText("error");
    QTest::keyClick(directory, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(grep.IsSearching());
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(FindAndWait(grep, combo->lineEdit()), "");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(m_editor_out); }));
    EXPECT_EQ(testsupport::TempDir::Read(m_editor_out), CGrep::GetResultPath() + "|")
        << "the result file as one argument, blank included";
    EXPECT_EQ(testsupport::TempDir::Read(CGrep::GetResultPath()),
              "MA20240307-001.log(2):an Error here\r\nMA20240308-001.log(1):error again\r\n");
    EXPECT_TRUE(clear->isEnabled());

    // Not found: a message, and the last result stays.
    fs::remove(m_editor_out);
    combo->setEditText("absent");
    EXPECT_EQ(FindAndWait(grep), "Not found!");
    EXPECT_FALSE(fs::exists(m_editor_out));
    EXPECT_NE(testsupport::TempDir::Read(CGrep::GetResultPath()).find("error again"),
              std::string::npos);

    // Match case on: only the exact case; the condition file is written for the change only.
    const std::string conditions = CGrep::GetConditionPath();
    EXPECT_FALSE(fs::exists(conditions));
    Find<QCheckBox>(&grep, "matchCaseCheck")->setChecked(true);
    combo->setEditText("Error");
    EXPECT_EQ(FindAndWait(grep), "");
    EXPECT_EQ(testsupport::TempDir::Read(conditions), "0\r\n1\r\n0\r\n");
    EXPECT_EQ(testsupport::TempDir::Read(CGrep::GetResultPath()),
              "MA20240307-001.log(2):an Error here\r\n");
    fs::remove(conditions);
    EXPECT_EQ(FindAndWait(grep), "");
    EXPECT_FALSE(fs::exists(conditions)) << "a second Find without a change";

    // The history, most recent first, agrees with its file; a repeated text moves up.
    combo->setEditText("absent");
    FindAndWait(grep);
    EXPECT_EQ(Items(combo).join("|"), "absent|Error|error");
    EXPECT_EQ(combo->currentText(), "absent");
    EXPECT_EQ(testsupport::TempDir::Read(CGrep::GetHistoryPath()), "absent\r\nError\r\nerror\r\n");

    // Clear history empties list and field and greys itself out; the next Find enables it.
    clear->click();
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->currentText(), "");
    EXPECT_FALSE(clear->isEnabled());
    combo->setEditText("");
    EXPECT_EQ(FindAndWait(grep), "") << "an empty text does nothing";
    EXPECT_FALSE(clear->isEnabled());
    combo->setEditText("again");
    FindAndWait(grep);
    EXPECT_TRUE(clear->isEnabled());

    // A changed filter holds for this opening only; Escape closes the dialog.
    Find<QLineEdit>(&grep, "filterEdit")->setText("*.txt");
    combo->setEditText("Error");
    EXPECT_EQ(FindAndWait(grep), "");
    EXPECT_EQ(testsupport::TempDir::Read(CGrep::GetResultPath()),
              "notes.txt(1):Error in a text file\r\n");
    QTest::keyClick(&grep, Qt::Key_Escape);
    EXPECT_FALSE(grep.isVisible());
    CDialogGrep reopened(m_logs);
    EXPECT_EQ(Find<QLineEdit>(&reopened, "filterEdit")->text(), "*.log");
}

// A long search runs beside the monitor: lines keep reaching their log file meanwhile, the
// progress and Cancel show, and Cancel ends the search without a message, leaving the result
// file as it was. The folder holds a sparse file of 64 GiB, which takes far longer to search
// than the test waits.
TEST_F(GrepDialogTest, SearchRunsBesideTheTicksAndCancelEndsIt) {
    namespace fs = std::filesystem;
    const int port = testsupport::FreePort();
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
    CSetting& settings = TwoChannelSettings(m_dir / "monitor logs", port);
    frame->Start(settings);
    const std::string big = m_dir / "big/MA20240309-001.log";
    fs::create_directories(m_dir / "big");
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, uint64_t{64} << 30);
    m_dir.Write("my config/Orvex/Logvane/Grep.Result", "earlier result\r\n");

    CDialogGrep grep(m_dir / "big");
    grep.show();
    Find<QComboBox>(&grep, "searchCombo")->setEditText("needle");
    Find<QPushButton>(&grep, "findButton")->click();
    ASSERT_TRUE(grep.IsSearching());
    EXPECT_FALSE(Find<QPushButton>(&grep, "findButton")->isEnabled());
    EXPECT_FALSE(Find<QComboBox>(&grep, "searchCombo")->isEnabled());
    auto* cancel = Find<QPushButton>(&grep, "grepCancelButton");
    EXPECT_TRUE(WaitFor([&] { return cancel->isVisible(); }, 5000));
    EXPECT_TRUE(Find<QProgressBar>(&grep, "grepProgress")->isVisible());
    QTest::keyClick(&grep, Qt::Key_Escape);
    EXPECT_TRUE(grep.isVisible()) << "Escape does not close the dialog during a search";

    Send(port, "CD,while searching");
    const fs::path folder = m_dir / "monitor logs/SECOND_LOG";
    auto in_file = [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (testsupport::TempDir::Read(entry.path().string()).find("while searching\r\n") !=
                std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(WaitFor(in_file, 10000)) << "the line reached its file during the search";
    ASSERT_TRUE(grep.IsSearching()) << "the search was still running";

    const QString message = MessageOf([&] {
        cancel->click();
        EXPECT_TRUE(WaitFor([&] { return !grep.IsSearching(); }, 5000));
    });
    EXPECT_EQ(message, "") << "a cancelled search says nothing";
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(Find<QPushButton>(&grep, "findButton")->isEnabled());
    EXPECT_EQ(testsupport::TempDir::Read(CGrep::GetResultPath()), "earlier result\r\n");
    EXPECT_FALSE(fs::exists(m_editor_out));

    Find<QAction>(frame.get(), "exitAction")->trigger();
    ASSERT_TRUE(WaitFor([&] { return frame->IsClosed(); }));
}

// The scope "All channels": hits of every channel in use over the chosen days fill the result
// list in time order, with the match marked; no result file is written; Enter and a
// double-click open the editor (here one named nano) at the hit's line.
TEST_F(GrepDialogTest, AllChannelsFillTheResultListAndOpenTheEditorAtTheLine) {
    namespace fs = std::filesystem;
    CSetting& settings = GetSetting();
    settings.LogRoot = m_dir / "root";
    settings.LogMax = 2;
    settings.Log[0] = {"Main", "MAIN_LOG", "MA", 30};
    settings.Log[1] = {"Net", "NET_LOG", "NE", 30};
    m_dir.Write("root/MAIN_LOG/MA20240307-001.log",
                "[10:00:02.000]:db Error two\r\n  dump line\r\n[10:00:04.000]:error four\r\n");
    m_dir.Write("root/NET_LOG/NE20240307-001.log", "[10:00:03.000]:net error three\r\n");
    m_dir.Write("root/NET_LOG/NE20240306-001.log", "[10:00:01.000]:error one, day before\r\n");
    m_dir.Write("root/NET_LOG/NE20240308-001.log", "[10:00:00.000]:error after the range\r\n");
    const std::string nano = m_dir / "bin/nano";
    fs::create_directories(m_dir / "bin");
    fs::copy_file(settings.Editor, nano);
    settings.Editor = nano;

    CDialogGrep grep(m_logs);
    grep.show();
    auto* scope = Find<QComboBox>(&grep, "scopeCombo");
    EXPECT_TRUE(Find<QLineEdit>(&grep, "directoryEdit")->isEnabled());
    EXPECT_FALSE(Find<QDateEdit>(&grep, "fromDate")->isEnabled());
    scope->setCurrentIndex(1);
    EXPECT_FALSE(Find<QLineEdit>(&grep, "directoryEdit")->isEnabled());
    Find<QDateEdit>(&grep, "fromDate")->setDate(QDate(2024, 3, 6));
    Find<QDateEdit>(&grep, "toDate")->setDate(QDate(2024, 3, 7));
    Find<QComboBox>(&grep, "searchCombo")->setEditText("error");
    EXPECT_EQ(FindAndWait(grep), "") << "no message box";

    auto* list = Find<CGrepResultList>(&grep, "grepResultList");
    ASSERT_TRUE(list->isVisible());
    QStringList rows;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        rows << list->model()->index(row, 0).data().toString() + " " +
                    list->model()->index(row, 1).data().toString() + " " +
                    list->model()->index(row, 2).data().toString();
    }
    EXPECT_EQ(rows.join("\n").toStdString(),
              "Net 2024-03-06 10:00:01.000 [10:00:01.000]:error one, day before\n"
              "Main 2024-03-07 10:00:02.000 [10:00:02.000]:db Error two\n"
              "Net 2024-03-07 10:00:03.000 [10:00:03.000]:net error three\n"
              "Main 2024-03-07 10:00:04.000 [10:00:04.000]:error four");
    EXPECT_EQ(list->model()->index(1, 2).data(CGrepResultModel::kMarkRole).toPoint(),
              QPoint(18, 5));
    EXPECT_EQ(Find<QLabel>(&grep, "grepStatus")->text(), "4 hits");
    EXPECT_FALSE(fs::exists(CGrep::GetResultPath())) << "the designed result file is not written";

    list->setFocus();
    list->setCurrentIndex(list->model()->index(3, 2));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(m_editor_out); }));
    EXPECT_EQ(testsupport::TempDir::Read(m_editor_out),
              "+3|" + (m_dir / "root/MAIN_LOG/MA20240307-001.log") + "|");
    EXPECT_TRUE(grep.isVisible()) << "Enter in the list opens the hit, not the default button";

    fs::remove(m_editor_out);
    const QRect cell = list->visualRect(list->model()->index(2, 2));
    // A double-click is a click and a second press that the system reports as double.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(m_editor_out); }));
    EXPECT_EQ(testsupport::TempDir::Read(m_editor_out),
              "+1|" + (m_dir / "root/NET_LOG/NE20240307-001.log") + "|");

    Find<QComboBox>(&grep, "searchCombo")->setEditText("absent");
    EXPECT_EQ(FindAndWait(grep), "");
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(Find<QLabel>(&grep, "grepStatus")->text(), "Not found!");
}

// File > Grep is enabled only while an editor is set.
TEST_F(GrepDialogTest, GrepItemNeedsAnEditor) {
    CMainFrame frame(/*use_tray=*/false);
    auto* file = Find<QMenu>(&frame, "fileMenu");
    auto* grep = Find<QAction>(&frame, "grepAction");
    EXPECT_TRUE(grep->isEnabled());
    GetSetting().Editor.clear();
    emit file->aboutToShow();
    EXPECT_FALSE(grep->isEnabled());
    GetSetting().Editor = "editor";
    emit file->aboutToShow();
    EXPECT_TRUE(grep->isEnabled()) << "any text will do; a missing program is not checked";
}

TEST_F(WindowTest, AboutShowsTheVersionStringsOfTheRunningFile) {
    CAboutDlg about;
    EXPECT_EQ(Find<QLabel>(&about, "aboutVersionLabel")->text(), "Logvane, Version 1.0.0.0");
    EXPECT_EQ(Find<QLabel>(&about, "aboutCopyrightLabel")->text(), "Copyright (C) 2026 Orvex");
}

}  // namespace
}  // namespace monitorwindowtest

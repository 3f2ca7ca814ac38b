// The monitor's window on Qt's offscreen platform, over the real reception core: real UDP
// datagrams on 127.0.0.1, real log files in a temporary folder. Controls are reached by name.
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
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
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
#include "monitor/window_logic/highlight_rules_file.h"
#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/options_form.h"
#include "settings/setting.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"
#include "utility/file_util.h"

namespace {

// One application for the whole binary, made before the first test and destroyed after the
// last (never during static destruction, when parts of Qt are gone already).
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[21] = "monitor_window_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Processes events until `done` holds or `ms` have passed; returns `done()`.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void Send(int port, const std::string& text) {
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
CSetting& TwoChannelSettings(const std::string& root, int port) {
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

template <typename T>
T* Find(QWidget* root, const char* name) {
    T* found = root->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Runs `action` and closes the message box that it opens; the box's text, "" for none.
QString MessageOf(const std::function<void()>& action) {
    QString text;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        }
    });
    closer.start();
    action();
    closer.stop();
    return text;
}

// Runs `action` on the modal dialog named `name` as soon as it is the active modal widget
// (once), while the test goes on to open it. Holds a timer for as long as it lives.
class OnModal {
public:
    OnModal(const char* name, std::function<void(QWidget*)> action) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, name, action] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal->objectName() != name) return;
            m_timer.stop();
            m_done = true;
            action(modal);
        });
        m_timer.start();
    }
    bool Done() const { return m_done; }

private:
    QTimer m_timer;
    bool m_done = false;
};

void AddLines(CDialogListBox* page, const std::vector<std::string>& lines) {
    for (const auto& line : lines) page->Pending().Add(line);
    while (page->FlushPending(false) > 0) {
    }
}

class WindowTest : public ::testing::Test {};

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
    }

    testsupport::TempDir dir;
    std::unique_ptr<CLogvaneView> view;
    CDialogListBox* page0 = nullptr;
    CDialogListBox* page1 = nullptr;
};

TEST_F(ViewTest, PageTakesLinesInTurnsAndEmptiesAFullList) {
    QAbstractItemModelTester checker(page0->List()->model(),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int i = 0; i < 3000; ++i) page0->Pending().Add("line " + std::to_string(i));
    std::vector<size_t> turns;
    while (size_t taken = page0->FlushPending(true)) turns.push_back(taken);
    EXPECT_EQ(turns, (std::vector<size_t>{1001, 1001, 998}));
    EXPECT_EQ(page0->List()->model()->rowCount(), 3000);
    EXPECT_EQ(page0->GetSelectedLine(), "line 2999") << "auto scroll selects the last line";
    // A new font re-lays out the rows the model holds (the checker aborts on a broken signal).
    const int row_height =
        page0->List()->model()->index(0, 0).data(Qt::SizeHintRole).toSize().height();
    page0->SetLineFont(GetSetting().FontName, 20);
    EXPECT_GT(page0->List()->model()->index(0, 0).data(Qt::SizeHintRole).toSize().height(),
              row_height);

    for (int i = 3000; i < 10000; ++i) page0->Pending().Add("line " + std::to_string(i));
    while (page0->FlushPending(true) > 0) {
    }
    ASSERT_EQ(page0->LineCount(), 10000);
    page0->Pending().Add("ten thousand and one");
    page0->FlushPending(true);
    EXPECT_EQ(page0->List()->model()->rowCount(), 10001);
    page0->Pending().Add("alone");
    page0->FlushPending(true);
    EXPECT_EQ(page0->List()->model()->rowCount(), 1);
    EXPECT_EQ(page0->Lines(), std::vector<std::string>{"alone"});
    EXPECT_EQ(page0->GetSelectedLine(), "alone");
}

TEST_F(ViewTest, TicksServeEveryPageAndShowTheNewestOfAFlood) {
    for (int i = 0; i < 15000; ++i) page1->Pending().Add("flood " + std::to_string(i));
    page0->Pending().Add("quiet");
    EXPECT_EQ(page1->Pending().GetCount(), 10001u) << "the oldest waiting lines gave way";
    ASSERT_TRUE(WaitFor([&] {
        view->OnTick();
        return page1->Pending().GetCount() == 0 && page0->LineCount() == 1;
    }));
    EXPECT_EQ(page0->Lines().front(), "quiet");
    // The newest 10,001 waited, and a list takes 10,001 lines before it empties itself.
    EXPECT_EQ(page1->LineCount(), 10001);
    EXPECT_EQ(page1->Lines().front(), "flood 4999");
    EXPECT_EQ(page1->Lines().back(), "flood 14999");
}

TEST_F(ViewTest, AutoScrollFollowsTheBoxOnEveryPage) {
    auto* box = Find<QCheckBox>(view.get(), "autoScrollCheck");
    ASSERT_TRUE(box->isChecked());
    AddLines(page0, {"a", "b", "c"});
    AddLines(page1, {"x", "y"});
    box->click();  // off
    EXPECT_FALSE(view->Pages().GetAutoScroll());
    page0->SetSelectedIndex(0);
    page0->Pending().Add("d");
    page0->FlushPending(view->Pages().GetAutoScroll());
    EXPECT_EQ(page0->GetSelectedLine(), "a") << "the user's selection stays";
    page1->SetSelectedIndex(-1);
    box->click();  // on: every page, hidden ones too, selects its last line at once
    EXPECT_TRUE(view->Pages().GetAutoScroll());
    EXPECT_EQ(page0->GetSelectedLine(), "d");
    EXPECT_EQ(page1->GetSelectedLine(), "y");
    page0->SetSelectedIndex(1);
    EXPECT_EQ(page0->FlushPending(true), 0u);
    EXPECT_EQ(page0->GetSelectedLine(), "b") << "a flush with nothing waiting leaves it";
}

// Lines picked with the mouse (click, Shift+click, Ctrl+click) or Ctrl+A go to the clipboard
// with Ctrl+C or the page's context menu, in page order, one per line with LF. New lines keep
// arriving meanwhile; with Auto Scroll on the newest line is selected, as before.
TEST_F(ViewTest, SelectedLinesAreCopiedAsPlainText) {
    view->Pages().SetAutoScroll(false);
    AddLines(page0, {"zero", "one", "two \xc3\xa9", "three", "four"});
    QListView* list = page0->List();
    list->setFocus();
    auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    };
    auto copied = [&] {
        QApplication::clipboard()->clear();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text().toStdString();
    };
    click(3, Qt::NoModifier);
    click(1, Qt::ShiftModifier);
    click(0, Qt::ControlModifier);
    EXPECT_EQ(copied(), "zero\none\ntwo \xc3\xa9\nthree\n");
    EXPECT_EQ(page0->GetSelectedLine(), "zero") << "search goes on from the line clicked last";

    // Lines that arrive do not disturb the selection, and are copied once selected.
    page0->Pending().Add("five");
    page0->FlushPending(view->Pages().GetAutoScroll());
    ASSERT_EQ(page0->LineCount(), 6);
    EXPECT_EQ(copied(), "zero\none\ntwo \xc3\xa9\nthree\n");
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(copied(), "zero\none\ntwo \xc3\xa9\nthree\nfour\nfive\n");

    // The context menu: Copy (only with a selection) and Select All.
    page0->SetSelectedIndex(-1);
    QStringList items;
    bool copy_enabled = true;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) items << action->text();
        copy_enabled = menu->actions().value(0)->isEnabled();
        menu->actions().value(1)->trigger();
        menu->close();
    });
    emit list->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(items, (QStringList{"Copy", "Select All"}));
    EXPECT_FALSE(copy_enabled);
    EXPECT_EQ(page0->GetSelectedRows().size(), 6u) << "Select All from the menu";

    // Auto Scroll on: a new line selects the newest line only, as it always did.
    view->Pages().SetAutoScroll(true);
    page0->Pending().Add("six");
    page0->FlushPending(view->Pages().GetAutoScroll());
    EXPECT_EQ(copied(), "six\n");
}

TEST_F(ViewTest, ClearEmptiesOnlyTheShownList) {
    AddLines(page0, {"a", "b"});
    AddLines(page1, {"x", "y"});
    page1->Pending().Add("waiting");
    Find<QTabWidget>(view.get(), "channelTabs")->setCurrentIndex(1);
    EXPECT_EQ(view->Pages().GetCurrent(), 1);
    EXPECT_TRUE(page1->isVisible());
    EXPECT_FALSE(page0->isVisible());
    Find<QPushButton>(view.get(), "clearButton")->click();
    EXPECT_EQ(page1->LineCount(), 0);
    EXPECT_EQ(page1->Pending().GetCount(), 1u);
    EXPECT_EQ(page0->LineCount(), 2);
}

TEST_F(ViewTest, SearchWalksThePageKeepsHistoryAndStopsAutoScroll) {
    AddLines(page0, {"alpha ERROR", "beta", "gamma Error", "delta"});
    auto* combo = Find<QComboBox>(view.get(), "searchCombo");
    auto* next = Find<QPushButton>(view.get(), "findNextButton");
    auto* previous = Find<QPushButton>(view.get(), "findPreviousButton");
    auto search = [&](const char* text, QPushButton* button) {
        combo->setEditText(text);
        return MessageOf([&] { button->click(); });
    };

    EXPECT_EQ(search("error", next), "");
    EXPECT_EQ(page0->GetSelectedLine(), "gamma Error");
    EXPECT_FALSE(Find<QCheckBox>(view.get(), "autoScrollCheck")->isChecked());
    EXPECT_FALSE(view->Pages().GetAutoScroll());
    EXPECT_EQ(search("error", next), "") << "the selected line itself matches: no message";
    EXPECT_EQ(page0->GetSelectedLine(), "gamma Error");
    EXPECT_EQ(search("alpha", next), "Can't find the text:\n\"alpha\"") << "no wrap";
    EXPECT_EQ(search("alpha", previous), "");
    EXPECT_EQ(page0->GetSelectedLine(), "alpha ERROR");
    Find<QCheckBox>(view.get(), "matchCaseCheck")->setChecked(true);
    EXPECT_EQ(search("Error", next), "");
    EXPECT_EQ(page0->GetSelectedLine(), "gamma Error");
    EXPECT_EQ(search("ABC", next), "Can't find the text:\n\"ABC\"");
    EXPECT_EQ(search("xyz", next), "Can't find the text:\n\"xyz\"");
    EXPECT_EQ(search("abc", next), "Can't find the text:\n\"abc\"");

    QStringList history;
    for (int i = 0; i < combo->count(); ++i) history << combo->itemText(i);
    EXPECT_EQ(history.join("|"), "abc|xyz|Error|alpha") << "Error replaced error, abc ABC";
    EXPECT_EQ(combo->currentText(), "abc");

    page1->Pending().Add("line");
    Find<QTabWidget>(view.get(), "channelTabs")->setCurrentIndex(1);
    page1->FlushPending(false);
    Find<QPushButton>(view.get(), "clearButton")->click();
    EXPECT_EQ(search("anything", next), "") << "an empty page shows no message";
    EXPECT_EQ(search("", next), "");
    EXPECT_EQ(combo->count(), 5) << "an empty text is not remembered";
}

// The colour the page's model gives a row's mark (0xRRGGBB), -1 for a row without a mark.
qint64 MarkOf(CDialogListBox* page, int row) {
    const QVariant mark = page->List()->model()->index(row, 0).data(CPageModel::kMarkColourRole);
    return mark.isValid() ? qint64(mark.toUInt()) : -1;
}

// The strongest of a colour channel over the others among the pixels painted in a row's
// left half (text) or at its right end (background): > 0 when that hue is there.
struct RowHues {
    int red = -255;   // max of r - max(g, b) over the text pixels
    int blue = -255;  // max of b - max(r, g)
    QColor background;
};
RowHues HuesOf(CDialogListBox* page, int row) {
    QListView* list = page->List();
    QApplication::processEvents();  // the list lays out new rows on its next turn
    const QImage image = list->viewport()->grab().toImage();
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    RowHues hues;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x < std::min(rect.left() + 400, image.width()); ++x) {
            const QColor c = image.pixelColor(x, y);
            hues.red = std::max(hues.red, c.red() - std::max(c.green(), c.blue()));
            hues.blue = std::max(hues.blue, c.blue() - std::max(c.red(), c.green()));
        }
    }
    hues.background = image.pixelColor(std::min(rect.right(), image.width() - 1) - 2,
                                       rect.center().y());
    return hues;
}

TEST_F(ViewTest, LevelWordsAndRulesColourTheRowsAlsoWhenSelected) {
    monitor::HighlightSettings settings;
    settings.rules = {{{"log(in|out)", true, false}, 0x0000ff}};
    ASSERT_FALSE(view->SetHighlightSettings(settings));
    monitor::HighlightSettings bad = settings;
    bad.rules.push_back({{"(unclosed", true, false}, 0xff0000});
    EXPECT_NE(view->SetHighlightSettings(bad).value_or(""), "");
    EXPECT_EQ(view->Marker().Settings(), settings) << "a refused set changes nothing";

    view->Pages().SetAutoScroll(false);
    AddLines(page0, {"plain line", "ERROR disk full", "WARN low memory", "user LOGIN ok",
                     "NOERROR here"});
    const qint64 expected[] = {-1, monitor::kErrorColour, monitor::kWarningColour, 0x0000ff, -1};
    for (int row = 0; row < 5; ++row) EXPECT_EQ(MarkOf(page0, row), expected[row]) << row;
    page1->Pending().Add("FATAL on the other page");
    page1->FlushPending(false);
    EXPECT_EQ(MarkOf(page1, 0), monitor::kErrorColour) << "rules apply to every page";

    // Painted: red text on the error row, blue on the rule's row, neither on a plain row.
    page0->SetSelectedIndex(-1);
    EXPECT_GT(HuesOf(page0, 1).red, 80);
    EXPECT_GT(HuesOf(page0, 3).blue, 80);
    EXPECT_LT(HuesOf(page0, 0).red, 40);
    EXPECT_LT(HuesOf(page0, 0).blue, 40);
    // Selected, the error row is filled with its colour instead of the selection colour.
    const QColor selection = page0->List()->palette().color(QPalette::Highlight);
    page0->SetSelectedIndex(1);
    const QColor fill = HuesOf(page0, 1).background;
    EXPECT_GT(fill.red() - std::max(fill.green(), fill.blue()), 80) << fill.name().toStdString();
    page0->SetSelectedIndex(0);
    EXPECT_EQ(HuesOf(page0, 0).background, selection);

    settings.levels = false;
    ASSERT_FALSE(view->SetHighlightSettings(settings));
    EXPECT_EQ(MarkOf(page0, 1), -1);
    EXPECT_EQ(MarkOf(page0, 3), 0x0000ff);
}

TEST_F(ViewTest, FilterShowsMatchingRowsAsTheyArriveAndClearingRestoresThem) {
    auto* bar = page0->FilterBar();
    auto* edit = Find<QLineEdit>(bar, "filterEdit");
    auto* status = Find<QLabel>(bar, "filterStatusLabel");
    auto* auto_scroll = Find<QCheckBox>(view.get(), "autoScrollCheck");
    auto_scroll->click();  // off: the selection stays where the user put it
    ASSERT_FALSE(view->Pages().GetAutoScroll());
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i) lines.push_back("line " + std::to_string(i) + (i % 2 ? " odd" : " even"));
    AddLines(page0, lines);
    page0->SetSelectedIndex(2);  // "line 2 even"

    edit->setText("ODD");
    EXPECT_EQ(page0->LineCount(), 5);
    EXPECT_EQ(page0->RowLine(0), "line 1 odd");
    EXPECT_EQ(status->text(), "5 of 10 lines");
    EXPECT_EQ(page0->GetSelectedLine(), "") << "the selected line is hidden";
    AddLines(page0, {"line 10 even", "line 11 odd"});
    EXPECT_EQ(page0->LineCount(), 6) << "arriving lines are filtered too";
    EXPECT_EQ(page0->RowLine(5), "line 11 odd");
    EXPECT_EQ(status->text(), "6 of 12 lines");
    EXPECT_EQ(page1->LineCount(), 0) << "the other page has its own filter";

    Find<QCheckBox>(bar, "filterMatchCaseCheck")->setChecked(true);
    EXPECT_EQ(page0->LineCount(), 0);
    Find<QCheckBox>(bar, "filterMatchCaseCheck")->setChecked(false);
    Find<QCheckBox>(bar, "filterRegexCheck")->setChecked(true);
    edit->setText("^line [0-3] ");
    EXPECT_EQ(page0->LineCount(), 4);
    // An expression that does not compile is refused in the bar; the rows stay.
    edit->setText("^line (");
    EXPECT_EQ(page0->LineCount(), 4);
    EXPECT_TRUE(status->text().startsWith("The regular expression \"^line (\" does not compile: "))
        << status->text().toStdString();
    Find<QCheckBox>(bar, "filterHideCheck")->setChecked(true);
    edit->setText("even$");
    EXPECT_EQ(page0->LineCount(), 6);
    EXPECT_EQ(page0->RowLine(0), "line 1 odd");

    edit->clear();
    EXPECT_EQ(page0->LineCount(), 12);
    EXPECT_EQ(status->text(), "");
    EXPECT_EQ(page0->GetSelectedLine(), "line 2 even") << "the selection is back";
    EXPECT_FALSE(auto_scroll->isChecked());

    // With Auto Scroll on, a new filter leaves the last row selected.
    auto_scroll->click();
    Find<QCheckBox>(bar, "filterHideCheck")->setChecked(false);
    edit->setText("odd");
    EXPECT_EQ(page0->GetSelectedLine(), "line 11 odd");
}

TEST_F(ViewTest, FilterKeepsTheCapOfTheList) {
    Find<QLineEdit>(page0->FilterBar(), "filterEdit")->setText("7");
    std::vector<std::string> lines;
    for (int i = 0; i < 10001; ++i) lines.push_back(std::to_string(i));
    AddLines(page0, lines);
    EXPECT_EQ(page0->Lines().size(), 10001u);
    AddLines(page0, {"after 7"});
    EXPECT_EQ(page0->Lines(), std::vector<std::string>{"after 7"}) << "the page emptied itself";
    EXPECT_EQ(page0->LineCount(), 1);
}

TEST_F(ViewTest, SearchTimeSchemeAndClearActOnTheShownRows) {
    view->Pages().SetAutoScroll(false);
    AddLines(page0, {"[10:00:00.500]:a x", "[10:00:01.000]:b y", "[10:00:02.250]:c x"});
    Find<QLineEdit>(page0->FilterBar(), "filterEdit")->setText("x");
    ASSERT_EQ(page0->LineCount(), 2);

    auto* combo = Find<QComboBox>(view.get(), "searchCombo");
    combo->setEditText("b y");
    auto* next = Find<QPushButton>(view.get(), "findNextButton");
    EXPECT_EQ(MessageOf([&] { next->click(); }), "Can't find the text:\n\"b y\"");
    combo->setEditText("c x");
    EXPECT_EQ(MessageOf([&] { next->click(); }), "");
    EXPECT_EQ(page0->GetSelectedIndex(), 1);

    page0->SetSelectedIndex(0);
    Find<QPushButton>(view.get(), "setStartTimeButton")->click();
    page0->SetSelectedIndex(1);
    Find<QPushButton>(view.get(), "setEndTimeButton")->click();
    EXPECT_EQ(Find<QLabel>(view.get(), "elapsedTimeLabel")->text(), "00:00:01.750");

    Find<QPushButton>(view.get(), "clearButton")->click();
    EXPECT_EQ(page0->LineCount(), 0);
    EXPECT_EQ(page0->Lines(), std::vector<std::string>{"[10:00:01.000]:b y"})
        << "Clear removes the shown lines only";
    Find<QLineEdit>(page0->FilterBar(), "filterEdit")->clear();
    EXPECT_EQ(page0->LineCount(), 1);
}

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

// What the log files hold does not depend on rules or filters: two runs with the same
// datagrams give the same bytes (time stamps aside).
TEST_F(WindowTest, LogFilesAreTheSameWithAndWithoutRulesAndFilters) {
    auto run = [](bool marks) {
        testsupport::TempDir dir;
        ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        const int port = testsupport::FreePort();
        auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
        frame->Start(TwoChannelSettings(dir / "logs", port));
        CDialogListBox* page0 = frame->View()->Pages().GetPage(0);
        CDialogListBox* page1 = frame->View()->Pages().GetPage(1);
        if (marks) {
            monitor::HighlightSettings settings;
            settings.rules = {{{"7", false, false}, 0x00ff00}, {{"^x", true, true}, 0xff00ff}};
            EXPECT_FALSE(frame->View()->SetHighlightSettings(settings));
            Find<QLineEdit>(page0->FilterBar(), "filterEdit")->setText("ERROR");
            Find<QCheckBox>(page1->FilterBar(), "filterHideCheck")->setChecked(true);
            Find<QLineEdit>(page1->FilterBar(), "filterEdit")->setText("5");
        }
        for (int i = 0; i < 100; ++i) {
            const std::string body = (i % 3 ? "WARN " : "ERROR ") + std::to_string(i);
            Send(port, "MA," + body);
            Send(port, "CD," + body + "\n");
        }
        EXPECT_TRUE(WaitFor([&] {
            return page0->Lines().size() == 101 && page1->Lines().size() == 101;
        }));
        if (marks) {
            EXPECT_EQ(page0->LineCount(), 34) << "the ERROR lines";
        }
        Find<QAction>(frame.get(), "exitAction")->trigger();
        EXPECT_TRUE(WaitFor([&] { return frame->IsClosed(); }));
        frame.reset();
        std::map<std::string, std::string> files;
        const QRegularExpression stamp("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\]");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "logs")) {
            if (!entry.is_regular_file()) continue;
            const std::string name =
                std::filesystem::relative(entry.path(), dir / "logs").string();
            const QString text =
                QString::fromStdString(testsupport::TempDir::Read(entry.path().string()));
            files[name] = QString(text).replace(stamp, "[time]").toStdString();
        }
        return files;
    };
    const auto plain = run(false);
    const auto marked = run(true);
    EXPECT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain, marked);
}

// Open Log File starts the editor with the shown channel's current log file as one argument,
// blanks included; without a usable editor it would go to the desktop instead.
TEST_F(WindowTest, OpenLogFileHandsTheShownChannelsFileToTheEditor) {
    testsupport::TempDir dir;
    const std::string out = dir / "editor got";
    const std::string editor =
        dir.Write("editor", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + out + ".tmp\" && mv \"" + out +
                                ".tmp\" \"" + out + "\"\n");
    std::filesystem::permissions(editor, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    CSetting& settings = TwoChannelSettings(dir / "my logs", 1);
    settings.Editor = editor;
    CLogvaneView view;
    view.CreateChannels(settings);
    auto open_and_read = [&] {
        std::filesystem::remove(out);
        view.OpenLogFile();
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(out); }));
        return testsupport::TempDir::Read(out);
    };
    const std::string first = open_and_read();
    EXPECT_EQ(first.rfind(dir / "my logs/MAIN_LOG/MA", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 9), "-001.log|") << first;
    view.Pages().SelectPage(1);
    const std::string second = open_and_read();
    EXPECT_EQ(second.rfind(dir / "my logs/SECOND_LOG/CD", 0), 0u) << second;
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

// Records what the window hands to the desktop to open (file URLs), instead of opening it.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<std::string> paths;
public slots:
    void Open(const QUrl& url) { paths.push_back(url.toLocalFile().toStdString()); }
};

QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
    return texts;
}

// Runs `action` with this process's stderr going to `path`, which programs started meanwhile
// inherit.
void WithStderrTo(const std::string& path, const std::function<void()>& action) {
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    action();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
}

// The menu bar as designed, the archiver item enabled only while the archiver is a file beside
// the program (checked again when chosen), and the commands on the shown channel's files.
TEST_F(WindowTest, MenuBarCommandsFollowTheShownChannel) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    CMainFrame frame(/*use_tray=*/false);
    frame.View()->CreateChannels(TwoChannelSettings(dir.Path(), 1));
    QMenuBar* bar = frame.menuBar();
    QStringList titles;
    for (QAction* menu : bar->actions()) titles << menu->text();
    EXPECT_EQ(titles.join("|"), "&File|&Edit|&Tool|&Help");
    EXPECT_EQ(MenuTexts(Find<QMenu>(&frame, "fileMenu")).join("|"),
              "Open Log &File|Open Log &Directory|-|&Grep...|-|Open &Ini File|-|E&xit");
    EXPECT_EQ(MenuTexts(Find<QMenu>(&frame, "editMenu")).join("|"),
              "&Options...|-|&Highlight Rules...");
    EXPECT_EQ(MenuTexts(Find<QMenu>(&frame, "toolMenu")).join("|"), "&Logbale");
    EXPECT_EQ(MenuTexts(Find<QMenu>(&frame, "helpMenu")).join("|"), "&About Logvane...");

    // The archiver beside this program: missing, a folder, then the real one.
    const std::string archiver =
        UtilsLib::GetPathFolderWithSlash(UtilsLib::GetModulePath()) + "logbale";
    auto* tool = Find<QMenu>(&frame, "toolMenu");
    auto* run_archiver = Find<QAction>(&frame, "archiverAction");
    fs::remove_all(archiver);
    emit tool->aboutToShow();
    EXPECT_FALSE(run_archiver->isEnabled());
    fs::create_directory(archiver);
    emit tool->aboutToShow();
    EXPECT_FALSE(run_archiver->isEnabled()) << "a folder is no archiver";
    fs::remove(archiver);
    fs::copy_file(LOGBALE_BIN, archiver);
    emit tool->aboutToShow();
    EXPECT_TRUE(run_archiver->isEnabled());
    // Started without arguments it opens its window, or says on stderr why it cannot: either
    // way the real program ran.
    const std::string err = dir / "archiver stderr";
    WithStderrTo(err, [&] {
        run_archiver->trigger();
        EXPECT_TRUE(WaitFor(
            [&] { return testsupport::TempDir::Read(err).find("logbale") != std::string::npos; },
            10000));
    });
    fs::remove(archiver);
    fs::remove(UtilsLib::GetPathFolderWithSlash(UtilsLib::GetModulePath()) + "logbale.ini");
    run_archiver->trigger();  // still enabled, but the file went: nothing happens

    // Open Log Directory and Open Ini File go to the desktop; the tab decides the folder.
    UrlRecorder desktop;
    Find<QAction>(&frame, "openLogDirectoryAction")->trigger();
    frame.View()->Pages().SelectPage(1);
    Find<QAction>(&frame, "openLogDirectoryAction")->trigger();
    Find<QAction>(&frame, "openIniFileAction")->trigger();
    EXPECT_EQ(desktop.paths,
              (std::vector<std::string>{dir / "MAIN_LOG", dir / "SECOND_LOG", GetIniPath()}));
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

std::string LastLineOf(const std::filesystem::path& file) {
    std::string text = testsupport::TempDir::Read(file.string());
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") return "(no CR LF at end)";
    text.resize(text.size() - 2);
    return text.substr(text.rfind("\r\n") == std::string::npos ? 0 : text.rfind("\r\n") + 2);
}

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

// A copy of the real executable in a temporary home with its own settings (a free port), run
// on the offscreen platform, so that a display is there. `module` is what lies beside it under
// the window module's name: the real module (as the programs ship), nothing, or a file that is
// no module at all.
enum class ModuleBeside { kReal, kNone, kBroken };

class RealLogvane {
public:
    explicit RealLogvane(ModuleBeside module) : m_exe(m_dir / "logvane"), m_port(testsupport::FreePort()) {
        namespace fs = std::filesystem;
        fs::copy_file(LOGVANE_BIN, m_exe);
        fs::permissions(m_exe, fs::perms::owner_exec, fs::perm_options::add);
        const std::string module_name = fs::path(LOGVANE_WINDOW_MODULE_PATH).filename().string();
        if (module == ModuleBeside::kReal) {
            fs::copy_file(LOGVANE_WINDOW_MODULE_PATH, m_dir / module_name);
        }
        if (module == ModuleBeside::kBroken) m_dir.Write(module_name, "not a module");
        CSetting s;
        SetDefaultSettings(s);
        s.LogRoot = m_dir / "Log";
        s.UdpPort = m_port;
        m_dir.Write("logvane.ini", FormatSettings(s));
    }
    ~RealLogvane() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }

    // Starts it and waits until its start line is in the file; false when it never came.
    // `x_display`: run on that X display instead of the offscreen platform.
    bool Start(bool no_window, const char* x_display = nullptr) {
        const std::string stderr_path = m_dir / "stderr.txt";
        m_child = fork();
        if (m_child < 0) return false;
        if (m_child == 0) {
            if (x_display != nullptr) {
                unsetenv("QT_QPA_PLATFORM");
                unsetenv("WAYLAND_DISPLAY");
                setenv("DISPLAY", x_display, 1);
            } else {
                setenv("QT_QPA_PLATFORM", "offscreen", 1);
            }
            setenv("HOME", m_dir.Path().c_str(), 1);
            setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
            const int fd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) ::dup2(fd, 2);
            if (no_window) {
                execl(m_exe.c_str(), m_exe.c_str(), "--no-window", static_cast<char*>(nullptr));
            } else {
                execl(m_exe.c_str(), m_exe.c_str(), static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        for (int i = 0; i < 500 && LogFile().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !LogFile().empty();
    }

    // Sends the signal and waits for the exit; the wait status.
    int Stop(int signal_number) {
        ::kill(m_child, signal_number);
        int status = -1;
        if (::waitpid(m_child, &status, 0) == m_child) m_child = -1;
        return status;
    }

    std::string LogFile() const {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(m_dir / "Log/MAIN_LOG", ec)) {
            return e.path().string();
        }
        return {};
    }
    std::string MappedFiles() const {
        return testsupport::TempDir::Read("/proc/" + std::to_string(m_child) + "/maps");
    }
    std::string Stderr() const { return testsupport::TempDir::Read(m_dir / "stderr.txt"); }
    int Port() const { return m_port; }

private:
    testsupport::TempDir m_dir;
    std::string m_exe;
    int m_port;
    pid_t m_child = -1;
};

// Every line sent before the stop is in the file, and the stop line is last.
void ExpectOrderlyEnd(const RealLogvane& monitor, const std::string& line, int status) {
    EXPECT_TRUE(WIFEXITED(status)) << monitor.Stderr();
    EXPECT_EQ(WEXITSTATUS(status), 0) << monitor.Stderr();
    const std::string text = testsupport::TempDir::Read(monitor.LogFile());
    EXPECT_NE(text.find(line + "\r\n"), std::string::npos);
    EXPECT_NE(LastLineOf(monitor.LogFile()).find("_____ Logging Stop on Logvane  _____"),
              std::string::npos);
}

// The real executable with its window (offscreen), loaded from the module beside it: each
// termination signal acts as Exit, so the program ends in order with every line written and the
// stop line last.
TEST(LogvaneWindowedTest, TerminationSignalsStopInOrder) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        RealLogvane monitor(ModuleBeside::kReal);
        ASSERT_TRUE(monitor.Start(/*no_window=*/false)) << monitor.Stderr();
        const std::string mapped = monitor.MappedFiles();
        EXPECT_NE(mapped.find("liblogvane_window.so"), std::string::npos);
        EXPECT_NE(mapped.find("libQt6Widgets"), std::string::npos);
        Send(monitor.Port(), "MA,before the signal");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ExpectOrderlyEnd(monitor, "before the signal", monitor.Stop(signal_number));
        EXPECT_EQ(monitor.Stderr().find("cannot load the window"), std::string::npos)
            << monitor.Stderr();
    }
}

// Without a loadable module beside it the executable still runs, without a window and without
// Qt: with --no-window it never looks for the module; without, one line on stderr says why the
// window is missing.
TEST(LogvaneWindowedTest, WithoutTheModuleRunsWindowless) {
    struct Case {
        ModuleBeside module;
        bool no_window;
        const char* why;  // expected in the stderr line; nullptr: no such line
    } const cases[] = {
        {ModuleBeside::kNone, true, nullptr},
        {ModuleBeside::kReal, true, nullptr},
        {ModuleBeside::kNone, false, "no liblogvane_window.so in "},
        {ModuleBeside::kBroken, false, "liblogvane_window.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.module) << " " << c.no_window);
        RealLogvane monitor(c.module);
        ASSERT_TRUE(monitor.Start(c.no_window)) << monitor.Stderr();
        EXPECT_EQ(monitor.MappedFiles().find("libQt6"), std::string::npos);
        Send(monitor.Port(), "MA,windowless");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ExpectOrderlyEnd(monitor, "windowless", monitor.Stop(SIGTERM));
        const std::string err = monitor.Stderr();
        const size_t line = err.find("logvane: cannot load the window: ");
        if (c.why == nullptr) {
            EXPECT_EQ(line, std::string::npos) << err;
        } else {
            ASSERT_NE(line, std::string::npos) << err;
            EXPECT_NE(err.find(c.why, line), std::string::npos) << err;
            EXPECT_NE(err.find("running without a window\n", line), std::string::npos) << err;
        }
    }
}

// A DISPLAY whose server is gone (an ended ssh session): one line on stderr says so, and the
// monitor runs without a window instead of aborting.
TEST(LogvaneWindowedTest, UnreachableDisplayRunsWindowless) {
    for (const char* display : {":987", "unix:987.0", "127.0.0.1:987"}) {
        SCOPED_TRACE(display);
        RealLogvane monitor(ModuleBeside::kReal);
        ASSERT_TRUE(monitor.Start(/*no_window=*/false, display)) << monitor.Stderr();
        EXPECT_EQ(monitor.MappedFiles().find("libQt6"), std::string::npos);
        Send(monitor.Port(), "MA,no display");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ExpectOrderlyEnd(monitor, "no display", monitor.Stop(SIGTERM));
        const std::string err = monitor.Stderr();
        EXPECT_NE(err.find(std::string("logvane: cannot reach the display ") + display + " ("),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("); running without a window\n"), std::string::npos) << err;
    }
}

}  // namespace

#include "window_test.moc"

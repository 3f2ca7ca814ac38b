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
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "monitor/line_marker.h"
#include "monitor/window/about_dialog.h"
#include "monitor/window/dialog_highlight.h"
#include "monitor/window/dialog_list_box.h"
#include "monitor/window/filter_bar.h"
#include "monitor/window/line_delegate.h"
#include "monitor/window/logvane_view.h"
#include "monitor/window/main_frame.h"
#include "settings/setting.h"
#include "tests/support/temp_dir.h"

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

// A UDP port on 127.0.0.1 that nobody used a moment ago.
int FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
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
    GetSetting().FontSize = 20;
    page0->ApplyFont();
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

TEST_F(ViewTest, TimeSchemeShowsTheTimeBetweenTwoSelectedLines) {
    struct Case {
        const char* start;
        const char* end;
        const char* elapsed;
        const char* seconds;
    };
    const Case cases[] = {
        {"[10:00:00.500]:a", "[10:00:02.250]:b", "00:00:01.750", "1.750[sec] "},
        {"[10:00:00.500]:a", "[09:59:59.000]:b", "-00:00:01.500", "-1.500[sec] "},
        {"[23:59:59.000]:a", "[00:00:01.000]:b", "-23:59:58.000", "-86398.000[sec] "},
        {"{12:00:00.000} a", "[12:00:00.000]:b", "00:00:00.000", "0.000[sec] "},
        {"[00:00:00.000]:a", "[01:02:03.004]:b", "01:02:03.004", "3723.004[sec] "},
        {"no stamp", "[01:02:03.004]:b", "", ""},
    };
    auto* set_start = Find<QPushButton>(view.get(), "setStartTimeButton");
    auto* set_end = Find<QPushButton>(view.get(), "setEndTimeButton");
    auto* elapsed = Find<QLabel>(view.get(), "elapsedTimeLabel");
    auto* seconds = Find<QLabel>(view.get(), "elapsedSecondsLabel");
    for (const Case& c : cases) {
        for (bool end_first : {false, true}) {
            page0->Clear();
            AddLines(page0, {c.start, c.end});
            if (end_first) {
                page0->SetSelectedIndex(1);
                set_end->click();
                page0->SetSelectedIndex(0);
                set_start->click();
            } else {
                page0->SetSelectedIndex(0);
                set_start->click();
                page0->SetSelectedIndex(1);
                set_end->click();
            }
            EXPECT_EQ(elapsed->text().toStdString(), c.elapsed) << c.start << end_first;
            EXPECT_EQ(seconds->text().toStdString(), c.seconds) << c.start << end_first;
        }
    }
    page0->SetSelectedIndex(-1);
    set_start->click();
    EXPECT_EQ(Find<QLabel>(view.get(), "startTimeLabel")->text(), "");
    EXPECT_EQ(elapsed->text(), "") << "no selected line clears the result";
}

int MarkOf(CDialogListBox* page, int row) {
    return page->List()->model()->index(row, 0).data(CLineDelegate::kMarkRole).toInt();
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
    const int expected[] = {CLineDelegate::kNoMark, CLineDelegate::kErrorMark,
                            CLineDelegate::kWarningMark, CLineDelegate::kRuleMark,
                            CLineDelegate::kNoMark};
    for (int row = 0; row < 5; ++row) EXPECT_EQ(MarkOf(page0, row), expected[row]) << row;
    page1->Pending().Add("FATAL on the other page");
    page1->FlushPending(false);
    EXPECT_EQ(MarkOf(page1, 0), CLineDelegate::kErrorMark) << "rules apply to every page";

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
    EXPECT_EQ(MarkOf(page0, 1), CLineDelegate::kNoMark);
    EXPECT_EQ(MarkOf(page0, 3), CLineDelegate::kRuleMark);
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
    EXPECT_EQ(MarkOf(page, 0), CLineDelegate::kRuleMark);
    EXPECT_EQ(MarkOf(page, 1), CLineDelegate::kRuleMark + 1);
}

// What the log files hold does not depend on rules or filters: two runs with the same
// datagrams give the same bytes (time stamps aside).
TEST_F(WindowTest, LogFilesAreTheSameWithAndWithoutRulesAndFilters) {
    auto run = [](bool marks) {
        testsupport::TempDir dir;
        ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        const int port = FreeUdpPort();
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
    const int port = FreeUdpPort();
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
    CSetting& settings = TwoChannelSettings(dir.Path(), FreeUdpPort());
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
    const int port = FreeUdpPort();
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
    explicit RealLogvane(ModuleBeside module) : m_exe(m_dir / "logvane"), m_port(FreeUdpPort()) {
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
    bool Start(bool no_window) {
        const std::string stderr_path = m_dir / "stderr.txt";
        m_child = fork();
        if (m_child < 0) return false;
        if (m_child == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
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

}  // namespace

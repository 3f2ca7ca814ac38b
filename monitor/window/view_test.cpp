// The monitor's page view on Qt's offscreen platform: pages filled by hand or by real UDP
// datagrams, selection, search, time scheme, colours and filters. Controls are reached by name.
#include <QScrollBar>
#include <QWheelEvent>

#include "monitor/monitor_core.h"
#include "monitor/window/window_test_fixture.h"
#include "monitor/window_logic/channel_colour.h"
#include "tests/support/scoped_env.h"

namespace monitorwindowtest {
namespace {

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

// Auto Scroll yields to the user's moves (the view and the selection then stay put while
// lines arrive) and comes back at the end, in every way a user moves the view.
TEST_F(ViewTest, AutoScrollYieldsToTheReaderAndComesBackAtTheEnd) {
    QListView* list = page0->List();
    QScrollBar* bar = list->verticalScrollBar();
    auto* box = Find<QCheckBox>(view.get(), "autoScrollCheck");
    const auto wheel = [list](int delta) {
        return [list, delta] {
            const QPointF at(20, 20);
            QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &event);
        };
    };
    const auto key = [list](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return [list, k, mods] { QTest::keyClick(list, k, mods); };
    };
    struct Case {
        const char* name;
        bool before;
        std::function<void()> move;
        bool after;
    };
    const Case cases[] = {
        {"wheel up", true, wheel(120), false},
        {"wheel down at the end", true, wheel(-120), true},
        {"scroll bar track", true,
         [bar] { bar->triggerAction(QAbstractSlider::SliderPageStepSub); }, false},
        {"scroll bar dragged to the bottom", false,
         [bar] { bar->triggerAction(QAbstractSlider::SliderToMaximum); }, true},
        {"PgUp", true, key(Qt::Key_PageUp), false},
        {"Up", true, key(Qt::Key_Up), false},
        {"Home", true, key(Qt::Key_Home), false},
        {"End", false, key(Qt::Key_End), true},
        {"Ctrl+End", false, key(Qt::Key_End, Qt::ControlModifier), true},
        {"a click on a line", true,
         [list] {
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               list->visualRect(list->indexAt(QPoint(5, 5))).center());
         },
         false},
        {"Ctrl+A", true, key(Qt::Key_A, Qt::ControlModifier), false},
        {"ticking the box", false, [box] { box->click(); }, true},
        {"unticking the box", true, [box] { box->click(); }, false},
    };
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    int n = 0;
    for (const Case& c : cases) {
        page0->Clear();
        std::vector<std::string> lines;
        for (int i = 0; i < 300; ++i)
            lines.push_back(std::to_string(n) + " line " + std::to_string(i));
        ++n;
        if (box->isChecked() != c.before) box->click();
        AddLines(page0, lines);
        QApplication::processEvents();
        page0->SelectLast();
        list->setFocus();
        QApplication::processEvents();
        if (!c.before) page0->SetSelectedIndex(100);  // a line the user reads
        c.move();
        QApplication::processEvents();
        EXPECT_EQ(box->isChecked(), c.after) << c.name;
        ASSERT_EQ(view->Pages().GetAutoScroll(), c.after) << c.name;
        const std::vector<size_t> selected = page0->GetSelectedRows();
        const QModelIndex top = list->indexAt(QPoint(5, 5));
        page0->Pending().Add("arrived");
        page0->FlushPending(view->Pages().GetAutoScroll());
        QApplication::processEvents();
        if (c.after) {
            EXPECT_EQ(page0->GetSelectedLine(), "arrived") << c.name;
        } else {
            EXPECT_EQ(page0->GetSelectedRows(), selected) << c.name << ": the selection stays";
            EXPECT_EQ(list->indexAt(QPoint(5, 5)), top) << c.name << ": the view stays";
        }
    }
}

// A full page that the user reads is not emptied: arriving lines wait (bounded) and the strip
// says so; resuming shows them. With Auto Scroll on, the page empties and says so.
TEST_F(ViewTest, AFullPageWaitsForItsReaderAndAnEmptyingIsNeverSilent) {
    auto* box = Find<QCheckBox>(view.get(), "autoScrollCheck");
    box->click();  // off: the user reads
    std::vector<std::string> lines;
    for (int i = 0; i <= 10000; ++i) lines.push_back("old " + std::to_string(i));
    AddLines(page0, lines);
    ASSERT_EQ(page0->LineCount(), 10001);
    page0->SetSelectedIndex(5000);
    for (int i = 0; i < 5; ++i) page0->Pending().Add("new " + std::to_string(i));
    EXPECT_EQ(page0->FlushPending(false), 0u);
    EXPECT_EQ(page0->LineCount(), 10001) << "nothing emptied while the user reads";
    EXPECT_EQ(page0->GetSelectedLine(), "old 5000");
    EXPECT_EQ(page0->NoticeText().toStdString(),
              "5 lines wait while you read (the page is full). Every line is in the log file. "
              "End or Auto Scroll shows the newest.");
    // The wait is bounded like the waiting lines always are: the oldest give way.
    for (int i = 5; i < 30000; ++i) page0->Pending().Add("new " + std::to_string(i));
    page0->FlushPending(false);
    EXPECT_EQ(page0->Pending().GetCount(), monitor::kMaxPendingLines);
    EXPECT_NE(page0->NoticeText().indexOf("10,001 lines wait"), -1)
        << page0->NoticeText().toStdString();
    EXPECT_NE(page0->NoticeText().indexOf("19,999 older ones"), -1);

    box->click();  // on again: the waiting lines are shown, and the emptying is told
    ASSERT_TRUE(WaitFor([&] {
        page0->FlushPending(view->Pages().GetAutoScroll());
        return page0->Pending().GetCount() == 0;
    }));
    EXPECT_EQ(page0->RowLine(page0->LineCount() - 1), "new 29999");
    EXPECT_EQ(page0->GetSelectedLine(), "new 29999");
    EXPECT_EQ(page0->NoticeText().toStdString(),
              "The page was emptied when it held 10,001 lines or 6 MiB. Every line is in the "
              "log file.");
    int opened = 0;
    QObject::connect(page0, &CDialogListBox::openLogFileRequested, [&] { ++opened; });
    auto* notice = Find<QLabel>(page0, "pageNotice");
    // The view opens the file too; offscreen there is no opener, and it says so in a box.
    MessageOf([&] { emit notice->linkActivated("open"); });
    EXPECT_EQ(opened, 1);
    emit notice->linkActivated("hide");
    EXPECT_EQ(page0->NoticeText(), "");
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

// The search starts at the first line in view (no line picked), goes on after the line it
// found, wraps and says so in place; Enter and F3 are Find Next, Shift+F3 Find Previous,
// Ctrl+F goes to the box. Only a text that is nowhere on the page gets the message.
TEST_F(ViewTest, SearchStartsInViewWrapsInPlaceAndCountsTheHits) {
    AddLines(page0, {"alpha ERROR", "beta", "gamma Error", "delta"});
    page0->SelectLast();  // as Auto Scroll leaves it: not the user's pick
    auto* combo = Find<QComboBox>(view.get(), "searchCombo");
    auto* next = Find<QPushButton>(view.get(), "findNextButton");
    auto* previous = Find<QPushButton>(view.get(), "findPreviousButton");
    auto* status = Find<QLabel>(view.get(), "searchStatusLabel");
    auto search = [&](const char* text, const std::function<void()>& go) {
        combo->setEditText(text);
        return MessageOf(go);
    };
    auto click = [](QPushButton* button) { return [button] { button->click(); }; };
    struct Step {
        const char* text;
        std::function<void()> go;
        const char* selected;
        const char* status;
    };
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const Step steps[] = {
        {"error", click(next), "alpha ERROR", "1 of 2"},
        // The key goes where the desktop sends it: to the widget with the focus (the box,
        // which hands it to its line edit itself).
        {"error",
         [&] {
             combo->setFocus();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
         },
         "gamma Error", "2 of 2"},
        {"error", [&] { QTest::keyClick(page0->List(), Qt::Key_F3); }, "alpha ERROR",
         "1 of 2, wrapped to the top"},
        {"error", [&] { QTest::keyClick(page0->List(), Qt::Key_F3, Qt::ShiftModifier); },
         "gamma Error", "2 of 2, wrapped to the bottom"},
        {"alpha", click(previous), "alpha ERROR", "1 of 1"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(search(step.text, step.go), "") << step.status;
        EXPECT_EQ(page0->GetSelectedLine(), step.selected) << step.status;
        EXPECT_EQ(status->text().toStdString(), step.status);
        EXPECT_FALSE(Find<QCheckBox>(view.get(), "autoScrollCheck")->isChecked());
        EXPECT_FALSE(view->Pages().GetAutoScroll());
    }
    Find<QCheckBox>(view.get(), "matchCaseCheck")->setChecked(true);
    EXPECT_EQ(search("Error", click(next)), "");
    EXPECT_EQ(page0->GetSelectedLine(), "gamma Error");
    EXPECT_EQ(search("ABC", click(next)), "Can't find the text:\n\"ABC\"");
    EXPECT_EQ(status->text(), "");
    EXPECT_EQ(search("xyz", click(next)), "Can't find the text:\n\"xyz\"");
    EXPECT_EQ(search("abc", click(next)), "Can't find the text:\n\"abc\"");

    QStringList history;
    for (int i = 0; i < combo->count(); ++i) history << combo->itemText(i);
    EXPECT_EQ(history.join("|"), "abc|xyz|Error|alpha") << "Error replaced error, abc ABC";
    EXPECT_EQ(combo->currentText(), "abc");

    view->activateWindow();  // back from the message boxes
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    page0->List()->setFocus();
    QTest::keyClick(page0->List(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(combo->hasFocus() || combo->lineEdit()->hasFocus())
        << "Ctrl+F puts the cursor in the search box";

    page1->Pending().Add("line");
    Find<QTabWidget>(view.get(), "channelTabs")->setCurrentIndex(1);
    page1->FlushPending(false);
    Find<QPushButton>(view.get(), "clearButton")->click();
    EXPECT_EQ(search("anything", click(next)), "") << "an empty page shows no message";
    EXPECT_EQ(search("", click(next)), "");
    EXPECT_EQ(combo->count(), 5) << "an empty text is not remembered";
}

// Every occurrence on the rows in view is underlaid, the hits of other rows' too.
TEST_F(ViewTest, SearchHighlightsEveryHitInView) {
    AddLines(page0, {"plain line", "needle and needle", "plain again", "one needle"});
    QApplication::processEvents();
    QListView* list = page0->List();
    auto amber_pixels = [&](int row) {
        const QImage image = list->viewport()->grab().toImage();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x < std::min(rect.right(), image.width()); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() > 150 && c.blue() < 170) ++count;
            }
        }
        return count;
    };
    const int before = amber_pixels(1);
    auto* combo = Find<QComboBox>(view.get(), "searchCombo");
    combo->setEditText("needle");
    Find<QPushButton>(view.get(), "findNextButton")->click();
    EXPECT_EQ(Find<QLabel>(view.get(), "searchStatusLabel")->text(), "1 of 2");
    page0->SetSelectedIndex(-1);  // the selection's own colours aside
    QApplication::processEvents();
    EXPECT_GT(amber_pixels(1), before + 20);
    EXPECT_GT(amber_pixels(3), amber_pixels(2) + 10) << "an unselected hit row too";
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
    hues.background =
        image.pixelColor(std::min(rect.right(), image.width() - 1) - 2, rect.center().y());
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
    AddLines(page0,
             {"plain line", "ERROR disk full", "WARN low memory", "user LOGIN ok", "NOERROR here"});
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

// The turns of a page stop once no line arrives; results the filter's thread delivers after
// the last turn must still reach the page.
TEST_F(ViewTest, FilterResultsShowWithoutAnotherLine) {
    page0->SetFilterWait(CDialogListBox::kTurnFilterWaitMs);
    Find<QCheckBox>(page0->FilterBar(), "filterRegexCheck")->setChecked(true);
    // Backtracking makes each line cost: the thread is still testing when the last turn ends.
    Find<QLineEdit>(page0->FilterBar(), "filterEdit")->setText("(a|b)+\\d*7$");
    std::vector<std::string> lines;
    for (int i = 0; i < 10000; ++i) lines.push_back(std::string(100, 'a') + std::to_string(i));
    AddLines(page0, lines);
    EXPECT_TRUE(WaitFor([&] { return page0->LineCount() == 1000; }))
        << page0->LineCount() << " rows shown";
}

TEST_F(ViewTest, FilterShowsMatchingRowsAsTheyArriveAndClearingRestoresThem) {
    auto* bar = page0->FilterBar();
    auto* edit = Find<QLineEdit>(bar, "filterEdit");
    auto* status = Find<QLabel>(bar, "filterStatusLabel");
    auto* auto_scroll = Find<QCheckBox>(view.get(), "autoScrollCheck");
    auto_scroll->click();  // off: the selection stays where the user put it
    ASSERT_FALSE(view->Pages().GetAutoScroll());
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i)
        lines.push_back("line " + std::to_string(i) + (i % 2 ? " odd" : " even"));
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
    page0->Pending().Add("after 7");
    page0->FlushPending(/*auto_scroll=*/true);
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

// The rows are as wide as the widest line shown: a page of short lines has no horizontal
// scroll bar, a 424-character line can be scrolled to its last character, and while the
// selected line is wider than the page it shows whole, wrapped, in the strip under it.
TEST_F(ViewTest, TheWidestLineSetsTheExtent) {
    QListView* list = page0->List();
    QScrollBar* bar = list->horizontalScrollBar();
    auto* detail = Find<QTextEdit>(page0, "lineDetail");
    const QFontMetrics metrics(list->font());
    AddLines(page0, {"short", "lines only"});
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible()) << "no line is wider than the page";
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(detail->isVisible());

    const std::string tail = " END-OF-LINE";
    const std::string long_line = std::string(424 - tail.size(), 'x') + tail;
    AddLines(page0, {long_line, "after it"});
    QApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    const int line_width = metrics.horizontalAdvance(ToQt(long_line));
    EXPECT_GE(bar->maximum() + list->viewport()->width(), line_width)
        << "the last character can be scrolled to";
    EXPECT_LT(bar->maximum() + list->viewport()->width(), line_width + 4 * metrics.maxWidth())
        << "and not much further";

    page0->SetSelectedIndex(2);
    QApplication::processEvents();
    ASSERT_TRUE(detail->isVisible());
    EXPECT_EQ(detail->toPlainText().toStdString(), long_line);
    EXPECT_EQ(detail->horizontalScrollBar()->maximum(), 0) << "wrapped, not scrolled";
    EXPECT_TRUE(detail->isReadOnly());
    page0->SetSelectedIndex(3);
    EXPECT_FALSE(detail->isVisible()) << "the short line selected fits the page";

    // A wider line on a full page that empties itself, a filter that hides the long line and
    // Clear all measure again.
    Find<QLineEdit>(page0, "filterEdit")->setText("lines");
    QApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 0) << "the long line is hidden";
    EXPECT_FALSE(detail->isVisible());
    Find<QLineEdit>(page0, "filterEdit")->clear();
    QApplication::processEvents();
    EXPECT_GT(bar->maximum(), 0);
    page0->Clear();
    QApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 0);
    AddLines(page0, {std::string(300, 'y')});
    QApplication::processEvents();
    EXPECT_GE(bar->maximum() + list->viewport()->width(),
              metrics.horizontalAdvance(QString(300, 'y')));
}

// A line that fits the page, up to its last pixel beside the vertical scroll bar, needs no
// horizontal scroll bar and no detail strip; one character more does, and so does a page made
// narrower than the line. Widening the page again takes both away.
TEST_F(ViewTest, OnlyALineWiderThanThePageScrollsSideways) {
    QListView* list = page0->List();
    QScrollBar* bar = list->horizontalScrollBar();
    auto* detail = Find<QTextEdit>(page0, "lineDetail");
    QApplication::processEvents();
    const QFontMetrics metrics(list->font());
    // The style draws an item's text this far from either edge of the row.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    const int room = list->viewport()->width() - 2 * margin;
    auto width_of = [&metrics](int chars) {
        return metrics.horizontalAdvance(QString(chars, 'x'));
    };
    int fitting = 1;
    while (width_of(fitting + 1) <= room) ++fitting;
    struct Case {
        const char* name;
        int chars;
        bool scrolls;
    };
    const Case cases[] = {
        {"a short line", 10, false},
        {"a line one character short of the edge", fitting - 1, false},
        {"a line that reaches the edge", fitting, false},
        {"a line one character wider than the page", fitting + 1, true},
    };
    for (const Case& c : cases) {
        page0->Clear();
        AddLines(page0, {std::string(static_cast<size_t>(c.chars), 'x'), "short"});
        page0->SetSelectedIndex(0);
        QApplication::processEvents();
        EXPECT_EQ(bar->maximum() > 0, c.scrolls)
            << c.name << ": " << width_of(c.chars) << " px of text in " << room << " px, range "
            << bar->maximum();
        EXPECT_EQ(bar->isVisible(), c.scrolls) << c.name;
        EXPECT_EQ(detail->isVisible(), c.scrolls) << c.name;
        if (c.scrolls) {
            EXPECT_GE(bar->maximum() + list->viewport()->width(), width_of(c.chars) + margin)
                << c.name << ": the last character can be scrolled to";
        }
    }

    // The fitting line on a page made narrower, then as wide as before.
    page0->Clear();
    AddLines(page0, {std::string(static_cast<size_t>(fitting), 'x')});
    page0->SetSelectedIndex(0);
    const QSize size = view->size();
    view->resize(size.width() - width_of(10), size.height());
    QApplication::processEvents();
    EXPECT_GT(bar->maximum(), 0) << "narrower than the line";
    EXPECT_TRUE(detail->isVisible());
    view->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 0) << "as wide as before";
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(detail->isVisible());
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
        EXPECT_TRUE(
            WaitFor([&] { return page0->Lines().size() == 101 && page1->Lines().size() == 101; }));
        if (marks) {
            // The filter's rows follow its thread's results, a turn of the page later.
            EXPECT_TRUE(WaitFor([&] { return page0->LineCount() == 34; })) << "the ERROR lines";
        }
        Find<QAction>(frame.get(), "exitAction")->trigger();
        EXPECT_TRUE(WaitFor([&] { return frame->IsClosed(); }));
        frame.reset();
        std::map<std::string, std::string> files;
        const QRegularExpression stamp("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\]");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "logs")) {
            if (!entry.is_regular_file()) continue;
            const std::string name = std::filesystem::relative(entry.path(), dir / "logs").string();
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

// Every text of the window reads on its own background at 4.5:1 or better, under a light and
// under a dark palette (the time fields, which cannot be typed in, take the window's colours).
TEST_F(WindowTest, EveryTextReadsUnderALightAndADarkPalette) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv config_env("XDG_CONFIG_HOME", dir.Path());
    for (const bool dark : {false, true}) {
        testsupport::ScopedAppPalette palette(dark ? testsupport::DarkPalette()
                                                   : testsupport::LightPalette());
        CMainFrame frame(/*use_tray=*/false);
        frame.View()->CreateChannels(TwoChannelSettings(dir.Path(), 1));
        AddLines(frame.View()->Pages().GetPage(0), {"[10:00:00.000]:one", "[10:00:01.500]:two"});
        for (const char* name :
             {"startTimeLabel", "endTimeLabel", "elapsedTimeLabel", "elapsedSecondsLabel"}) {
            Find<QLabel>(&frame, name)->setText("00:00:01.500");
        }
        frame.show();
        QApplication::processEvents();
        EXPECT_EQ(testsupport::TextsThatDoNotRead(&frame), std::vector<std::string>{})
            << (dark ? "dark" : "light");
    }
}

// With no opener on the desktop (no xdg-open on the PATH) and an editor that cannot start,
// each open command says why in a box that names what was to be opened.
TEST_F(WindowTest, OpenCommandsThatFindNoOpenerSayWhy) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    testsupport::ScopedEnv path("PATH", dir / "bin");
    CSetting& settings = TwoChannelSettings(dir / "logs", 1);
    settings.Editor = "";
    CLogvaneView view;
    view.CreateChannels(settings);
    const std::string log = view.Core()->GetManager().GetFiles().GetCurrentPath(0);
    const std::string no_opener =
        ": no program opens files on this desktop (xdg-open, from the package xdg-utils, is not "
        "on the PATH).";
    EXPECT_EQ(MessageOf([&] { view.OpenLogFile(); }).toStdString(),
              "Cannot open " + log + no_opener);
    EXPECT_EQ(MessageOf([&] { view.OpenLogDirectory(); }).toStdString(),
              "Cannot open " + (dir / "logs/MAIN_LOG") + no_opener);
    EXPECT_EQ(MessageOf([&] { view.OpenIniFile(); }).toStdString(),
              "Cannot open " + GetIniPath() + no_opener);
    // An editor that is there but cannot be run falls back to the desktop's opener, and there
    // is none either.
    settings.Editor = dir.Write("bin/not-runnable", "#!/bin/sh\n");
    EXPECT_EQ(MessageOf([&] { view.OpenLogFile(); }).toStdString(),
              "Cannot open " + log + no_opener);
}

// The All page after the channels' tabs: every channel's lines as they arrived, each marked
// with its channel (a role of the model, and a stripe of the channel's colour painted at the
// row's left edge), with its own filter and the rules of the other pages; no file of its own.
TEST_F(WindowTest, AllPageShowsEveryChannelInArrivalOrderWithItsMark) {
    testsupport::TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    const int port = testsupport::FreePort();
    auto frame = std::make_unique<CMainFrame>(/*use_tray=*/false);
    frame->Start(TwoChannelSettings(dir / "logs", port));
    auto* tabs = Find<QTabWidget>(frame.get(), "channelTabs");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), "All");
    CDialogListBox* all = Find<CDialogListBox>(frame.get(), "pageAll");
    EXPECT_EQ(frame->View()->Pages().GetPage(2), all);
    all->SetFilterWait(-1);
    monitor::HighlightSettings rules;
    rules.rules = {{{"seven", false, false}, 0x00aa00}};
    ASSERT_FALSE(frame->View()->SetHighlightSettings(rules));
    tabs->setCurrentIndex(2);

    // One sender, so the datagrams arrive in the order sent: channels alternate unevenly.
    std::vector<int> sent_to;
    for (int i = 0; i < 60; ++i) {
        const int channel = (i % 3 == 0) ? 1 : 0;
        sent_to.push_back(channel);
        const std::string body =
            "n " + std::to_string(i) + (i == 7 ? " seven" : "") + (channel == 1 ? " cd" : "");
        Send(port, (channel == 0 ? "MA," : "CD,") + body);
    }
    auto numbered = [&] {
        std::vector<int> rows;
        for (int row = 0; row < all->LineCount(); ++row) {
            if (all->RowLine(row).rfind("n ", 0) == 0) rows.push_back(row);
        }
        return rows;
    };
    ASSERT_TRUE(WaitFor([&] { return numbered().size() == 60; }));
    QAbstractItemModel* model = all->List()->model();
    const std::vector<int> rows = numbered();
    for (int i = 0; i < 60; ++i) {
        const int row = rows[static_cast<size_t>(i)];
        EXPECT_EQ(std::atoi(all->RowLine(row).c_str() + 2), i) << "row " << row;
        EXPECT_EQ(model->index(row, 0).data(CPageModel::kChannelRole).toInt(),
                  sent_to[static_cast<size_t>(i)])
            << "row " << row;
    }
    // Both channels' start lines are there too, marked with their channels.
    EXPECT_EQ(all->LineCount(), 62);
    // The channel pages keep their own lines, unmarked; the rules mark the All page's rows too.
    CDialogListBox* page0 = frame->View()->Pages().GetPage(0);
    EXPECT_FALSE(page0->List()->model()->index(0, 0).data(CPageModel::kChannelRole).isValid());
    EXPECT_EQ(MarkOf(all, rows[7]), 0x00aa00);

    // The stripe at the left edge of a row is its channel's colour.
    all->List()->scrollTo(model->index(rows[0], 0));
    QTest::qWait(50);
    const QImage image = all->List()->viewport()->grab().toImage();
    for (const int i : {0, 1}) {
        const QRect rect = all->List()->visualRect(model->index(rows[static_cast<size_t>(i)], 0));
        ASSERT_TRUE(rect.isValid());
        EXPECT_EQ(image.pixel(rect.left() + 2, rect.center().y()) & 0xffffff,
                  monitor::ChannelColour(sent_to[static_cast<size_t>(i)]))
            << i;
    }

    // Its filter: only the Second channel's numbered lines, still marked as Second's.
    Find<QLineEdit>(all->FilterBar(), "filterEdit")->setText(" cd");
    ASSERT_TRUE(WaitFor([&] { return all->LineCount() == 20; }));
    for (int row = 0; row < all->LineCount(); ++row) {
        EXPECT_EQ(model->index(row, 0).data(CPageModel::kChannelRole).toInt(), 1) << row;
    }

    Find<QAction>(frame.get(), "exitAction")->trigger();
    EXPECT_TRUE(WaitFor([&] { return frame->IsClosed(); }));
    frame.reset();
    // The channels' folders only: the All page writes nothing.
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "logs")) {
        folders.push_back(entry.path().filename().string());
    }
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"MAIN_LOG", "SECOND_LOG"}));
}

// With one channel there is nothing to merge: no All page.
TEST_F(WindowTest, OneChannelHasNoAllPage) {
    testsupport::TempDir dir;
    CLogvaneView view;
    CSetting& settings = TwoChannelSettings(dir.Path(), 1);
    settings.LogMax = 1;
    view.CreateChannels(settings);
    EXPECT_EQ(Find<QTabWidget>(&view, "channelTabs")->count(), 1);
    EXPECT_EQ(view.Pages().GetPage(1), nullptr);
}

}  // namespace
}  // namespace monitorwindowtest

/*
 * Shows log lines as a scrolling page, with a line detail, a notice strip and a filter row below
 * it. FlushPending moves waiting lines from m_pending into the model, then updates selection,
 * filter count and notice; a one-shot timer goes on with lines the filter has not tested yet.
 * Actions of the user leave through userMoved, so that Auto Scroll can be decided outside.
 * m_user_picked records whether the selection is the user's choice or the page's own, and Search
 * and JumpToMark take their starting row from it.
 */
#include "monitor/window/dialog_list_box.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "monitor/window/filter_bar.h"
#include "monitor/window/line_delegate.h"
#include "monitor/window/line_detail.h"
#include "monitor/window/marked_scroll_bar.h"
#include "monitor/window/qt_text.h"
#include "monitor/window/regex_engine.h"
#include "monitor/window_logic/bookmarks.h"
#include "monitor/window_logic/channel_colour.h"

CDialogListBox::CDialogListBox(QWidget* parent) : QWidget(parent) {
    // Lines arrive faster than a page shows them when a sender floods its channel; beyond what
    // the list could show at once, the oldest waiting lines give way instead of piling up.
    m_pending.SetMaxCount(monitor::kMaxPendingLines);
    m_pending.SetMaxBytes(monitor::kMaxPendingBytes);
    m_model = new CPageModel(this);
    m_model->SetFilterWait(kTurnFilterWaitMs);
    m_filter_catch_up = new QTimer(this);
    // One shot at a time: ArmFilterCatchUp starts it again only while untested lines remain, so an
    // idle page has no running timer.
    m_filter_catch_up->setSingleShot(true);
    m_filter_catch_up->setInterval(kFilterCatchUpMs);
    connect(m_filter_catch_up, &QTimer::timeout, this, &CDialogListBox::CatchUpFilter);
    m_list = new QListView(this);
    m_list->setObjectName("pageList");
    m_list->setModel(m_model);
    // Lets the view take one row's size for all, which keeps a long page cheap to lay out. It
    // holds only while all rows have the same height, the one SetLineFont gives the model.
    m_list->setUniformItemSizes(true);
    // Click, Shift+click, Ctrl+click and Ctrl+A select lines to copy.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setTextElideMode(Qt::ElideNone);
    // The rows are as wide as the widest line: a scroll bar only when one is wider than the page.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Its ticks show where the errors, warnings, bookmarks and search hits are.
    m_scroll_bar = new CMarkedScrollBar(
        [this](int pixels) -> const std::vector<monitor::ScrollMark>& {
            return m_model->Marks().ScrollMarks(pixels, m_model->RowLines());
        },
        m_list);
    // Has to come before the actionTriggered connection below, which would otherwise be made to
    // the bar that is replaced here.
    m_list->setVerticalScrollBar(m_scroll_bar);
    SetColourScheme(UtilsLib::ColourScheme::kLight);
    m_model->SetTextMargins(ItemTextMargins(m_list));
    m_delegate = new CLineDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    // Copy and Select All: shortcuts of the list (so the form's other fields keep their own)
    // and its context menu.
    m_copy_action = new QAction(tr("Copy"), m_list);
    m_copy_action->setObjectName("copyAction");
    m_copy_action->setShortcut(QKeySequence::Copy);
    m_copy_action->setShortcutContext(Qt::WidgetShortcut);
    connect(m_copy_action, &QAction::triggered, this, &CDialogListBox::CopySelection);
    m_select_all_action = new QAction(tr("Select All"), m_list);
    m_select_all_action->setObjectName("selectAllAction");
    m_select_all_action->setShortcut(QKeySequence::SelectAll);
    m_select_all_action->setShortcutContext(Qt::WidgetShortcut);
    connect(m_select_all_action, &QAction::triggered, this, [this] {
        // Reported before the selection changes, as with the keys in eventFilter.
        UserMoved(monitor::UserMove::kSelectAll, false);
        SelectAll();
    });
    // Two filters are needed: key presses reach the list itself, mouse presses reach its viewport.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    // Wheel, scroll bar arrows, track and handle: actions of the user only (the page's own
    // scrolling sets the value without one). The position is already the new one here.
    QScrollBar* vertical = m_list->verticalScrollBar();
    // While this signal is sent, value() is still the old position, hence sliderPosition(). When
    // all rows fit, position and maximum are both 0, which counts as the end.
    connect(vertical, &QAbstractSlider::actionTriggered, this, [this, vertical](int) {
        UserMoved(monitor::UserMove::kScroll, vertical->sliderPosition() >= vertical->maximum());
    });
    m_list->addAction(m_copy_action);
    m_list->addAction(m_select_all_action);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CDialogListBox::ShowContextMenu);
    // The strip that says what happened to lines the page did not keep or show yet.
    m_notice = new QLabel(this);
    m_notice->setObjectName("pageNotice");
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::RichText);
    m_notice->setFrameStyle(QFrame::StyledPanel);
    m_notice->setMargin(3);
    m_notice->hide();
    // UpdateNotice writes two links, "open" and "hide". Hide forgets how often the page was
    // emptied; passing true also resets the waiting counts, so the strip has nothing left to say.
    connect(m_notice, &QLabel::linkActivated, this, [this](const QString& link) {
        if (link == "open") {
            emit openLogFileRequested();
        } else {
            m_notice_state.emptied = 0;
            UpdateNotice(true, 0);
        }
    });
    // The filter is a row of its own under the list, apart from the form's controls.
    m_filter_bar = new CFilterBar(this);
    connect(m_filter_bar, &CFilterBar::changed, this, &CDialogListBox::filterEdited);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addWidget(new CLineDetail(m_list, this));
    layout->addWidget(m_notice);
    layout->addWidget(m_filter_bar);
    // The fixed-pitch default until the owner of the settings hands in the chosen font.
    SetLineFont(std::string(), 0);
}

void CDialogListBox::SetColourScheme(UtilsLib::ColourScheme scheme) {
    const UtilsLib::SchemeColours page = UtilsLib::PageColours(scheme);
    QPalette colours = m_list->palette();
    colours.setColor(QPalette::Base, QColor::fromRgb(page.background));
    colours.setColor(QPalette::Text, QColor::fromRgb(page.text));
    m_list->setPalette(colours);
}

// Takes at most one batch from the waiting lines and returns how many it took. With nothing to
// take it still lets the filter catch up and refreshes the notice, because the reader may have
// switched Auto Scroll since the last turn.
size_t CDialogListBox::FlushPending(bool auto_scroll) {
    const monitor::PageLines& lines = m_model->Lines();
    monitor::FlushBatch batch =
        monitor::TakeFlushBatch(m_pending, lines.Held().size(), lines.HeldBytes(), auto_scroll,
                                !m_channel_captions.isEmpty());
    if (batch.taken == 0) {
        // A slow filter may still be testing lines that arrived earlier.
        const bool untested = lines.Untested() > 0;
        // `untested` was read before CatchUp, which can bring the number down to 0; the count in
        // the filter row must be refreshed in that case too.
        if (untested && m_model->CatchUp() && auto_scroll) SelectLast();
        if (untested) ShowFilterCount();
        UpdateNotice(auto_scroll, 0);
        ArmFilterCatchUp(auto_scroll);
        return 0;
    }
    // The fields are read now because the batch is moved into the model below.
    const size_t taken = batch.taken;
    // The page is emptied before this batch goes in, so the row the user had picked is gone and a
    // search must not start from it.
    if (batch.clear_first) {
        ++m_notice_state.emptied;
        m_user_picked = false;
    }
    m_model->Append(std::move(batch));
    // After Append, so that the selection lands on the newest row.
    if (auto_scroll) SelectLast();
    if (m_model->Lines().HasFilter()) ShowFilterCount();
    UpdateNotice(auto_scroll, taken);
    ArmFilterCatchUp(auto_scroll);
    return taken;
}

// Stores the newest auto_scroll even when the timer already runs, so the coming timeout acts on
// the current choice. A running timer is not started again: flushes that come faster than its
// interval would keep pushing the timeout back.
void CDialogListBox::ArmFilterCatchUp(bool auto_scroll) {
    m_catch_up_scrolls = auto_scroll;
    if (m_model->Lines().Untested() > 0 && !m_filter_catch_up->isActive()) {
        m_filter_catch_up->start();
    }
}

void CDialogListBox::CatchUpFilter() {
    // A flush in the meantime may have finished the testing.
    if (m_model->Lines().Untested() == 0) return;
    if (m_model->CatchUp() && m_catch_up_scrolls) SelectLast();
    ShowFilterCount();
    // Arms the timer again until no line is untested, so the work is spread over several timeouts
    // and the window can handle events in between.
    ArmFilterCatchUp(m_catch_up_scrolls);
}

// Works out what the strip says. `taken` is the number of lines the current turn moved, 0 for
// calls outside a flush.
void CDialogListBox::UpdateNotice(bool auto_scroll, size_t taken) {
    // Lines wait for the reader only when the page stopped for room: a turn that took all it
    // could take leaves the rest to the next turn as usual.
    const size_t waiting = m_pending.GetCount();
    // Example without Auto Scroll: 50 lines wait and the turn took none, so the page is full. Had
    // the turn taken kFlushBatch lines, the rest would simply be due next turn.
    const bool full = !auto_scroll && waiting > 0 && taken < monitor::kFlushBatch;
    const size_t dropped = m_pending.GetDroppedCount();
    if (!full) {
        m_notice_state.waiting = 0;
        m_notice_state.given_up = 0;
    } else {
        // A wait begins when `waiting` was still 0, so this must run before the next line sets it.
        // The base limits the report to this wait: with 120 lines dropped before it and 150 now,
        // 30 are given up.
        if (m_notice_state.waiting == 0) m_dropped_base = dropped;
        m_notice_state.waiting = waiting;
        m_notice_state.given_up = dropped - m_dropped_base;
    }
    const std::string text = monitor::NoticeText(m_notice_state);
    if (text.empty()) {
        // isHidden() asks for the label's own state; isVisible() would also be false while only a
        // parent is hidden.
        if (!m_notice->isHidden()) m_notice->hide();
        m_notice->clear();
        return;
    }
    QString links = " <a href=\"open\">Open Log File</a>";
    // Hide resets only the count of emptied pages, so it is not offered while lines wait.
    if (m_notice_state.waiting == 0) links += " &nbsp; <a href=\"hide\">Hide</a>";
    // The label shows rich text, so the message is escaped first and the links are added after it.
    const QString html = ToQt(text).toHtmlEscaped() + links;
    // Runs on every turn; an unchanged text is not set again, which spares the label a new layout.
    if (m_notice->text() != html) m_notice->setText(html);
    if (m_notice->isHidden()) m_notice->show();
}

QString CDialogListBox::NoticeText() const {
    return m_notice->isHidden() ? QString() : ToQt(monitor::NoticeText(m_notice_state));
}

// The flag is set before the signal, so that whoever handles it already finds the new state. It is
// only ever set here; SelectLast, Clear and a flush that empties the page reset it.
void CDialogListBox::UserMoved(monitor::UserMove move, bool at_end) {
    if (monitor::PicksLines(move)) m_user_picked = true;
    emit userMoved(static_cast<int>(move), at_end);
}

// Sets the list's font and all that is measured from it. A size of 0 or less becomes 10, then 2
// becomes 4 and 200 becomes 96.
void CDialogListBox::SetLineFont(const std::string& family, int point_size) {
    // Sizes outside any readable range (the settings file bounds neither) are kept sane here.
    const int size = std::clamp(point_size > 0 ? point_size : 10, 4, 96);
    QFont font(ToQt(family), size);
    font.setStyleHint(QFont::TypeWriter);
    // Qt silently puts another family in place of one that is not installed. Comparing the
    // resolved family with the requested one finds that out, and the system's fixed-pitch font is
    // used at the same size.
    if (family.empty() ||
        QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) != 0) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(size);
    }
    m_list->setFont(font);
    m_model->SetRowHeight(QFontMetrics(font).height() + 2);
    m_model->SetLineFont(font);
    // The captions are measured in the list's font, so the column's width has to be worked out
    // again.
    UpdateChannelColumn();
}

// Captions also tell FlushPending that the page shows several channels: whether there are any is
// passed to TakeFlushBatch.
void CDialogListBox::SetChannelMarks(const std::vector<std::string>& captions) {
    m_channel_captions.clear();
    for (const std::string& caption : captions) m_channel_captions.push_back(ToQt(caption));
    UpdateChannelColumn();
}

// The width follows the widest caption up to a limit. With an average character of 7 pixels the
// limit is 98: a widest caption of 60 gives 5 + 4 + 60 + 8 = 77, one of 200 gives 5 + 4 + 98 + 8 =
// 115.
void CDialogListBox::UpdateChannelColumn() {
    if (m_channel_captions.isEmpty()) return;
    const QFontMetrics metrics(m_list->font());
    int widest = 0;
    for (const QString& caption : m_channel_captions) {
        widest = std::max(widest, metrics.horizontalAdvance(caption));
    }
    // The stripe, the space around the caption, and a caption of at most 14 average characters.
    const int width = 5 + 4 + std::min(widest, 14 * metrics.averageCharWidth()) + 8;
    std::vector<QColor> colours;
    // A channel's colour comes from its position among the captions, so changing their order
    // changes the colours.
    for (int i = 0; i < m_channel_captions.size(); ++i) {
        colours.push_back(QColor::fromRgb(monitor::ChannelColour(i)));
    }
    // The delegate and the model must be given the same width, or the space painted and the row
    // width would disagree.
    m_delegate->SetChannels(m_channel_captions, std::move(colours), width);
    m_model->SetChannelColumn(width);
}

void CDialogListBox::SelectLast() {
    const int count = LineCount();
    if (count > 0) SetSelectedIndex(count - 1);
    // This selection is the page's own, so the next search starts from what is in view and not
    // from the last line.
    m_user_picked = false;
}

// Empties the page but not m_pending: lines that still wait there come in with the next flush,
// which also works out the waiting part of the notice again.
void CDialogListBox::Clear() {
    m_model->Clear();
    m_user_picked = false;
    m_notice_state.emptied = 0;
    UpdateNotice(true, 0);
    ShowFilterCount();
}

// Compiles the filter row's pattern and puts it in force. An empty text removes the filter; a
// pattern that does not compile shows its error, returns false and leaves the filter in force as
// it was.
bool CDialogListBox::ApplyFilter(bool auto_scroll) {
    const monitor::LinePattern pattern = m_filter_bar->Pattern();
    std::optional<monitor::PageLines::Filter> filter;
    if (!pattern.text.empty()) {
        std::string error;
        monitor::LineTest test =
            monitor::CompilePattern(pattern, monitor::QtRegexCompiler(), error);
        if (!test) {
            m_filter_bar->ShowError(ToQt(error));
            return false;
        }
        filter = monitor::PageLines::Filter{std::move(test), m_filter_bar->HideMatching()};
    }
    std::vector<size_t> selected;
    // Collected before SetFilter, since row numbers change with the filter; SetFilter returns the
    // rows to select in the new numbering.
    for (const QModelIndex& row : m_list->selectionModel()->selectedRows()) {
        selected.push_back(static_cast<size_t>(row.row()));
    }
    // selectedRows() promises no row order.
    std::sort(selected.begin(), selected.end());
    const std::vector<size_t> rows = m_model->SetFilter(std::move(filter), selected);
    if (auto_scroll) {
        SelectLast();
    } else if (!rows.empty()) {
        // Built as a whole and applied once, so the view gets one selection change instead of one
        // for each row.
        QItemSelection selection;
        for (size_t row : rows) {
            const QModelIndex index = m_model->index(static_cast<int>(row));
            selection.select(index, index);
        }
        const QModelIndex current = m_model->index(static_cast<int>(rows.front()));
        // NoUpdate moves the current row without touching the selection, which the next line then
        // replaces as a whole.
        m_list->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(current);
    }
    ShowFilterCount();
    ArmFilterCatchUp(auto_scroll);
    return true;
}

void CDialogListBox::SetMarker(const monitor::LineMarker* marker) {
    m_model->SetMarker(marker);
    m_list->viewport()->update();
}

void CDialogListBox::ShowFilterCount() {
    const monitor::PageLines& lines = m_model->Lines();
    m_filter_bar->ShowCount(lines.RowCount(), lines.Held().size(), lines.HasFilter(),
                            lines.Untested());
}

// The current row can be unselected: with rows 3 and 7 selected, Ctrl+click on 7 leaves it current
// but deselected. The topmost selected row, here 3, is returned then, and -1 when nothing is
// selected.
int CDialogListBox::GetSelectedIndex() const {
    const QItemSelectionModel* selection = m_list->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isSelected(current)) return current.row();
    const std::vector<size_t> rows = GetSelectedRows();
    return rows.empty() ? -1 : static_cast<int>(rows.front());
}

std::vector<size_t> CDialogListBox::GetSelectedRows() const {
    // From the selection's ranges: Ctrl+A on a full page is one range, not 10,001 indexes.
    std::vector<size_t> rows;
    for (const QItemSelectionRange& range : m_list->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            rows.push_back(static_cast<size_t>(row));
        }
    }
    // Ranges come in the order they were selected: Ctrl+click on 9 and then on 2 gives 9, 2.
    // Sorted, the lines are copied in page order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CDialogListBox::CopySelection() {
    const std::string text = m_model->Lines().CopyRows(GetSelectedRows());
    // With nothing to copy, the clipboard keeps what it holds.
    if (text.empty()) return;
    QApplication::clipboard()->setText(ToQt(text));
}

void CDialogListBox::SelectAll() { m_list->selectAll(); }

// Watches the list's keys and the viewport's clicks. Only Copy is consumed; the other events are
// reported and passed on, so that the list still moves and selects as usual.
bool CDialogListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            CopySelection();
            return true;
        }
        // The list moves after this: Auto Scroll is decided first, so that it does not take
        // the view back.
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                UserMoved(monitor::UserMove::kLineKey, false);
                break;
            case Qt::Key_Home:
                UserMoved(monitor::UserMove::kHome, false);
                break;
            case Qt::Key_End:
                // End is the one key here reported as reaching the end of the page.
                UserMoved(monitor::UserMove::kEnd, true);
                break;
            default:
                break;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        UserMoved(monitor::UserMove::kClick, false);
    }
    return QWidget::eventFilter(watched, event);
}

void CDialogListBox::ShowContextMenu(const QPoint& where) {
    m_copy_action->setEnabled(m_list->selectionModel()->hasSelection());
    m_select_all_action->setEnabled(LineCount() > 0);
    QMenu menu(this);
    menu.addAction(m_copy_action);
    menu.addAction(m_select_all_action);
    // exec() returns when the menu has closed. Both actions are then enabled again, because a
    // disabled action ignores its shortcut and the selection can change without the menu being
    // opened.
    menu.exec(m_list->viewport()->mapToGlobal(where));
    m_copy_action->setEnabled(true);
    m_select_all_action->setEnabled(true);
}

std::string CDialogListBox::GetSelectedLine() const {
    const int index = GetSelectedIndex();
    return index < 0 ? std::string() : RowLine(index);
}

// Selects this row alone and scrolls to it. An index outside the page clears the selection, which
// is how a caller selects nothing. m_user_picked is left to the caller.
void CDialogListBox::SetSelectedIndex(int index) {
    if (index < 0 || index >= LineCount()) {
        m_list->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex row = m_model->index(index);
    m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(row);
}

// monitor::FindText takes `selected` as its start and changes it to the row to select. The view is
// touched only when it changed, so otherwise a selection of several rows survives.
int CDialogListBox::FindText(std::string_view text, bool match_case, int direction) {
    int selected = GetSelectedIndex();
    const int before = selected;
    const monitor::PageLines& lines = m_model->Lines();
    const int result = monitor::FindText(
        lines.RowCount(), [&lines](size_t row) -> const std::string& { return lines.Row(row); },
        selected, text, match_case, direction);
    if (selected != before) SetSelectedIndex(selected);
    return result;
}

// After a pick of row 12 the search starts there but leaves row 12 itself out, so repeating it
// moves on. Without a pick it starts at the top row in view, say 40, and includes it, so a hit
// there is not skipped.
monitor::SearchHit CDialogListBox::Search(std::string_view text, bool match_case, int direction) {
    const monitor::PageLines& lines = m_model->Lines();
    int from = m_user_picked ? GetSelectedIndex() : -1;
    const bool include_from = from < 0;
    if (from < 0) {
        const QModelIndex top = m_list->indexAt(QPoint(1, 1));
        from = top.isValid() ? top.row() : 0;
    }
    const monitor::SearchHit hit = monitor::FindWrapping(
        lines.RowCount(), [&lines](size_t row) -> const std::string& { return lines.Row(row); },
        text, match_case, direction, from, include_from);
    // The text is handed over even without a hit, so that the highlights and ticks of the previous
    // search do not stay.
    m_delegate->SetSearch(std::string(text), match_case);
    m_model->Marks().SetSearch(std::string(text), match_case);
    m_list->viewport()->update();
    m_scroll_bar->update();
    if (hit.row >= 0) {
        SetSelectedIndex(hit.row);
        // Makes the hit the starting point of the next search.
        m_user_picked = true;
    }
    return hit;
}

void CDialogListBox::ScrollToSelection() {
    const int index = GetSelectedIndex();
    if (index >= 0) m_list->scrollTo(m_model->index(index));
}

// Chooses its start as Search does. When no row is at the top of the view, a forward jump starts
// at row 0 and a backward one at the last row, which is -1 on an empty page.
monitor::SearchHit CDialogListBox::JumpToMark(monitor::MarkKind kind, int direction) {
    int from = m_user_picked ? GetSelectedIndex() : -1;
    const bool include_from = from < 0;
    if (from < 0) {
        const QModelIndex top = m_list->indexAt(QPoint(1, 1));
        from = top.isValid() ? top.row() : (direction > 0 ? 0 : LineCount() - 1);
    }
    const monitor::SearchHit hit =
        m_model->Marks().Jump(kind, from, include_from, direction, m_model->RowLines());
    // Without a mark to jump to, the selection stays and no move is reported, so Auto Scroll is
    // not disturbed.
    if (hit.row < 0) return hit;
    // Auto Scroll yields first, so that the next turn does not take the view back.
    UserMoved(monitor::UserMove::kJump, false);
    SetSelectedIndex(hit.row);
    return hit;
}

// The bookmarks are not owned here: they must outlive their use by this page, or be taken away
// first with nullptr.
void CDialogListBox::SetBookmarks(monitor::Bookmarks* bookmarks, std::string folder) {
    m_bookmarks = bookmarks;
    m_folder = std::move(folder);
    if (m_bookmarks == nullptr) {
        m_model->Marks().SetBookmarkTest({});
    } else {
        // The test reads m_bookmarks and m_folder each time it runs, so it has to be replaced when
        // the pointer becomes null. It gets only the line's text, so rows with equal text are
        // marked alike.
        m_model->Marks().SetBookmarkTest(
            [this](std::string_view line) { return m_bookmarks->Has(m_folder, line); });
    }
    BookmarksChanged();
}

// Returns 1 when the bookmark is now set, 0 when it was removed, and -1 when no row is selected or
// there are no bookmarks.
int CDialogListBox::ToggleBookmark() {
    const int index = GetSelectedIndex();
    if (index < 0 || m_bookmarks == nullptr) return -1;
    const bool on = m_bookmarks->Toggle(m_folder, RowLine(index));
    BookmarksChanged();
    return on ? 1 : 0;
}

// The model is told first, then the rows and the scroll bar's ticks are repainted from its new
// state.
void CDialogListBox::BookmarksChanged() {
    m_model->BookmarksChanged();
    m_list->viewport()->update();
    m_scroll_bar->update();
}

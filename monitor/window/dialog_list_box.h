#pragma once

#include <QListView>
#include <QStringList>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/window/page_model.h"
#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/page_reading.h"
#include "monitor/window_logic/row_marks.h"
#include "utility/colour_scheme.h"
#include "utility/safety_str_buffer.h"

class CFilterBar;
class CLineDelegate;
class CMarkedScrollBar;
class QAction;
class QLabel;
class QTimer;
namespace monitor {
class Bookmarks;
}

// The message page of one channel: the list that shows its lines (a CPageModel painted by a
// CLineDelegate), the filter bar under it and the buffer of lines waiting to be shown. The
// page only wires the list, its selection and the clipboard to the page logic, which decides
// what a turn takes and when the list empties itself (monitor/window_logic/page_logic.h) and
// which lines the filter shows (page_lines.h). The receive thread appends to Pending();
// everything else runs on the window thread.
class CDialogListBox : public QWidget {
    Q_OBJECT
public:
    explicit CDialogListBox(QWidget* parent = nullptr);

    // Lines waiting to be shown, oldest first; producers Add() here from any thread. At most
    // monitor::kMaxPendingLines wait: the oldest give way to newer ones.
    UtilsLib::CSafetyStrBuffer& Pending() { return m_pending; }
    // Makes this the merged page of every channel: its waiting lines carry their channel's tag
    // (CMsgManager::SetMergedPageBuffer), and each row shows a column with a stripe in its
    // channel's colour (monitor::ChannelColour) and the channel's caption from `captions`.
    void SetChannelMarks(const std::vector<std::string>& captions);

    // How long a turn of the page waits for the filter's results, in milliseconds: none, so
    // that a tick never sleeps (on a busy machine a short sleep can turn into a long one);
    // the rows of lines tested later come with a later turn.
    static constexpr int kTurnFilterWaitMs = 0;
    // While the filter still tests lines, the page looks again this often for its results:
    // the turns stop once no line arrives, and the results must show without one.
    static constexpr int kFilterCatchUpMs = 20;

    // One turn of the page: appends the batch that monitor::TakeFlushBatch takes from the
    // waiting lines (the filter decides which of them become rows, on a thread of its own,
    // and the rows of lines it tested since the last turn are appended too). With
    // `auto_scroll`, selects the last row when rows were appended, and a full page empties
    // itself (saying so in its strip); without, a full page is left as the user reads it
    // and the lines wait (bounded, the oldest given up first), the strip saying how many.
    // Returns the number of lines taken.
    size_t FlushPending(bool auto_scroll);
    // Shows the lines in the font `family` at `point_size` (the settings' FontName and
    // FontSize, handed in by whoever owns them); a fixed-pitch font of that size when the
    // family is empty or missing, and size 10 for a size of 0 or less.
    void SetLineFont(const std::string& family, int point_size);
    // Paints the lines on the page colours of `scheme` (UtilsLib::PageColours): the designed
    // cream in a light scheme, a dark slate in a dark one; marked lines stay readable on either.
    void SetColourScheme(UtilsLib::ColourScheme scheme);
    // Selects the last line, if there is one.
    void SelectLast();
    // Empties the list of the lines it shows (with a filter, the lines it hides stay);
    // waiting lines stay waiting.
    void Clear();
    // Applies the filter as entered in the page's filter bar: only the matching lines (or
    // with Hide Matching, the others) are rows, and lines arriving later are filtered too; an
    // empty text shows every line again. The selected lines stay selected where they are
    // shown (and come back when a later filter shows them); with `auto_scroll` the last row
    // is selected instead. A filter that cannot be used is refused with its message in the
    // bar, and the rows stay as they were. Returns false then.
    bool ApplyFilter(bool auto_scroll);
    // Marks rows with `marker`'s rules and levels (null: no marks) and repaints.
    void SetMarker(const monitor::LineMarker* marker);
    CFilterBar* FilterBar() const { return m_filter_bar; }
    // How long a turn and a filter change wait for the filter's results (-1: until every
    // line is tested; tests that look at the rows at once use that).
    void SetFilterWait(int wait_ms) { m_model->SetFilterWait(wait_ms); }
    // The selected line, or "" when none is selected.
    std::string GetSelectedLine() const;
    // Index of the selected line, -1 for none. With several lines selected: the line clicked
    // last when it is among them, otherwise the first.
    int GetSelectedIndex() const;
    // Selects `index` and scrolls to it; -1 clears the selection.
    void SetSelectedIndex(int index);
    // The selected rows, ascending.
    std::vector<size_t> GetSelectedRows() const;
    // Puts the selected rows' lines on the clipboard as plain text, LF after each line (Ctrl+C
    // and the page's context menu). Nothing happens without a selection.
    void CopySelection();
    // Selects every row (Ctrl+A and the context menu).
    void SelectAll();
    // Search from the selected line (see monitor::FindText); moves the selection like it.
    int FindText(std::string_view text, bool match_case, int direction);
    // Search that wraps (monitor::FindWrapping): from the line the user picked (after it),
    // or with none from the first line in view (that line first). Selects the row found as
    // the user's pick, and highlights every occurrence of `text` on the page.
    monitor::SearchHit Search(std::string_view text, bool match_case, int direction);
    // Goes to the next (direction > 0) or previous row of `kind` (errors and warnings by
    // monitor::FindLevel, bookmarks, search hits), from the line the user picked, or with none
    // from the first line in view (that line first); wraps at the ends (monitor::RowMarks::Jump).
    // Selects and shows the row as the user's pick; a user move (Auto Scroll yields).
    monitor::SearchHit JumpToMark(monitor::MarkKind kind, int direction);
    // The bookmarks the page shows and toggles (owned by the view; null: none) and the key of
    // this page's channel in them (its log folder).
    void SetBookmarks(monitor::Bookmarks* bookmarks, std::string folder);
    // Bookmarks the selected line, or removes its bookmark. Returns 1 when it is bookmarked
    // now, 0 when not, -1 when no line is selected or there is no store.
    int ToggleBookmark();
    // The bookmarks changed: marks and scroll bar ticks follow.
    void BookmarksChanged();
    // The errors, warnings, bookmarks and search hits among the rows.
    monitor::RowMarks& Marks() const { return m_model->Marks(); }
    CMarkedScrollBar* MarkedScrollBar() const { return m_scroll_bar; }
    // The text of the strip under the lines ("" when hidden).
    QString NoticeText() const;
    // Shows the selected line, if any (a hidden page cannot scroll until it is shown).
    void ScrollToSelection();

    // Rows shown (every line the page holds without a filter).
    int LineCount() const { return static_cast<int>(m_model->Lines().RowCount()); }
    // Every line the page holds, shown or hidden by a filter, oldest first.
    const std::vector<std::string>& Lines() const { return m_model->Lines().Held(); }
    // The line of a shown row.
    const std::string& RowLine(int row) const {
        return m_model->Lines().Row(static_cast<size_t>(row));
    }
    QListView* List() const { return m_list; }

signals:
    // The user changed the filter bar; the view answers with ApplyFilter.
    void filterEdited();
    // The user moved the view or picked lines (`move` a monitor::UserMove); `at_end` when the
    // view shows the last line after the move. The view decides about Auto Scroll.
    void userMoved(int move, bool at_end);
    // The strip's Open Log File link.
    void openLogFileRequested();

protected:
    // Ctrl+C on the list copies the selected lines (the list's own copy takes one line only).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowFilterCount();
    // Looks again soon for filter results when lines are still being tested.
    void ArmFilterCatchUp(bool auto_scroll);
    // Shows the filter results that came since the last turn.
    void CatchUpFilter();
    // The merged page's channel column, as wide as the widest caption in the list's font (at
    // most about 14 characters).
    void UpdateChannelColumn();
    // Reports a move of the user (and remembers a pick of lines).
    void UserMoved(monitor::UserMove move, bool at_end);
    // Shows the strip for the state of the waiting lines after a turn.
    void UpdateNotice(bool auto_scroll, size_t taken);
    void ShowContextMenu(const QPoint& where);

    UtilsLib::CSafetyStrBuffer m_pending;
    CPageModel* m_model;
    QListView* m_list;
    CLineDelegate* m_delegate;
    CMarkedScrollBar* m_scroll_bar;
    monitor::Bookmarks* m_bookmarks = nullptr;
    std::string m_folder;  // this page's key in m_bookmarks
    CFilterBar* m_filter_bar;
    QAction* m_copy_action;
    QAction* m_select_all_action;
    QLabel* m_notice;
    monitor::PageNotice m_notice_state;
    size_t m_dropped_base = 0;        // waiting lines given up before the page started waiting
    bool m_user_picked = false;       // the selection is the user's, not Auto Scroll's
    QTimer* m_filter_catch_up;        // single shot, armed while the filter tests lines
    bool m_catch_up_scrolls = false;  // Auto Scroll as the last turn saw it
    QStringList m_channel_captions;   // the merged page: each channel's caption; else empty
};

#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/page_lines.h"
#include "monitor/window_logic/page_logic.h"
#include "utility/safety_str_buffer.h"

// The rows of one page, newest last, as a list model over the lines the page holds and the
// rows its filter shows (monitor::PageLines). Lines stay UTF-8 std::string and become QString
// only for the rows that are painted. Every row reports the same size (a fixed extent, so that
// long lines can be scrolled to), which lets the view lay out a batch of new rows without
// measuring them. A row's mark (CLineDelegate::kMarkRole) comes from the shared highlight
// rules when it is painted.
class CPageModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Width of every row in pixels: lines wider than the list can be scrolled to this far.
    static constexpr int kRowExtent = 1500;

    explicit CPageModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Appends the batch's lines, emptying the page first when the batch says so.
    void Append(monitor::FlushBatch batch);
    // Removes the lines shown (every line without a filter).
    void Clear();
    // Sets or removes the filter; see monitor::PageLines::SetFilter.
    std::vector<size_t> SetFilter(std::optional<monitor::PageLines::Filter> filter,
                                  const std::vector<size_t>& selected);
    // Height of one row in pixels (from the list's font).
    void SetRowHeight(int height);
    // The highlight rules rows are marked with (owned by the view; may be null).
    void SetMarker(const monitor::LineMarker* marker);

    const monitor::PageLines& Lines() const { return m_lines; }

private:
    monitor::PageLines m_lines;
    const monitor::LineMarker* m_marker = nullptr;
    int m_row_height = 16;
};

// The message page of one channel: a list of its lines and the buffer of lines waiting to be
// shown. The receive thread appends to Pending(); everything else runs on the window thread.
class CFilterBar;
class CLineDelegate;
class QAction;

class CDialogListBox : public QWidget {
    Q_OBJECT
public:
    explicit CDialogListBox(QWidget* parent = nullptr);

    // Lines waiting to be shown, oldest first; producers Add() here from any thread. At most
    // 10,001 wait: the oldest give way to newer ones.
    UtilsLib::CSafetyStrBuffer& Pending() { return m_pending; }

    // Moves up to 1,001 waiting lines into the page (emptying a page that holds more than
    // 10,000 lines before the next one; a filter decides which of them become rows). With
    // `auto_scroll`, selects the last row when lines were taken. Returns the number of lines
    // taken from the buffer.
    size_t FlushPending(bool auto_scroll);
    // Makes the list font from the settings' FontName and FontSize (a fixed-pitch font when
    // that face is missing) and shows it at once.
    void ApplyFont();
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

protected:
    // Ctrl+C on the list copies the selected lines (the list's own copy takes one line only).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowFilterCount();
    void ShowContextMenu(const QPoint& where);

    UtilsLib::CSafetyStrBuffer m_pending;
    CPageModel* m_model;
    QListView* m_list;
    CLineDelegate* m_delegate;
    CFilterBar* m_filter_bar;
    QAction* m_copy_action;
    QAction* m_select_all_action;
};

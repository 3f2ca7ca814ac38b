#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QFontMetrics>
#include <QWidget>
#include <optional>
#include <vector>

#include "monitor/window_logic/line_extent.h"
#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/page_lines.h"
#include "monitor/window_logic/page_logic.h"
#include "monitor/window_logic/row_marks.h"

// The rows of one page, newest last, as a list model over the lines the page holds and the
// rows its filter shows (monitor::PageLines). Lines stay UTF-8 std::string and become QString
// only for the rows that are painted. Every row reports the same size, as wide as the widest
// row shown (monitor::LineExtent), which lets the view lay out a batch of new rows without
// measuring each; when a wider row arrives, the layout is announced as changed. A row's mark
// colour comes from the shared highlight rules when it is painted.
class CPageModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The role under which a row answers the colour of its mark (monitor::LineMarker::Colour):
    // a quint32 0xRRGGBB as the rules or the line's level give it, before the painter makes it
    // readable; no value for a row without a mark.
    static constexpr int kMarkColourRole = Qt::UserRole + 1;
    // The role under which a row answers its line as it is held, UTF-8 (a QByteArray).
    static constexpr int kLineRole = Qt::UserRole + 2;
    // The role under which a row answers whether its line is bookmarked (a bool).
    static constexpr int kBookmarkRole = Qt::UserRole + 3;
    // The merged page: the role under which a row answers its channel's index (an int); no
    // value on a channel's page.
    static constexpr int kChannelRole = Qt::UserRole + 4;

    explicit CPageModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Appends the batch's lines, emptying the page first when the batch says so.
    void Append(monitor::FlushBatch batch);
    // Appends the rows of the lines the filter has tested since the last change (see
    // monitor::PageLines::CatchUp). True when rows were appended.
    bool CatchUp();
    // Removes the lines shown (every line without a filter).
    void Clear();
    // Sets or removes the filter; see monitor::PageLines::SetFilter.
    std::vector<size_t> SetFilter(std::optional<monitor::PageLines::Filter> filter,
                                  const std::vector<size_t>& selected);
    // Height of one row in pixels (from the list's font).
    void SetRowHeight(int height);
    // The font the rows are drawn in; the rows' width is measured in it.
    void SetLineFont(const QFont& font);
    // The room the style leaves beside an item's text, both sides together, in pixels.
    void SetTextMargins(int pixels);
    // Width of every row in pixels: the widest row shown, the item's text margins and the
    // merged page's channel column, so that the rows are wider than the page exactly when a
    // line's text does not fit in it.
    int RowExtent() const;
    // The merged page: the width of the column before the text that marks each row's channel.
    void SetChannelColumn(int width);
    // The highlight rules rows are marked with (owned by the view; may be null: no marks).
    // Every row's mark colour is announced as changed.
    void SetMarker(const monitor::LineMarker* marker);

    const monitor::PageLines& Lines() const { return m_lines; }
    // The errors, warnings, bookmarks and search hits among the rows; they follow every change
    // of the rows made here.
    monitor::RowMarks& Marks() const { return m_marks; }
    // The line of a row, for Marks().
    monitor::RowMarks::LineAt RowLines() const {
        return [this](size_t row) -> const std::string& { return m_lines.Row(row); };
    }
    // Announces every row's bookmark as changed, after the bookmarks changed.
    void BookmarksChanged();
    // How long a turn waits for the filter's results; see monitor::PageLines::SetFilterWait.
    void SetFilterWait(int wait_ms) { m_lines.SetFilterWait(wait_ms); }

private:
    // Measures rows [first, first + count); true when one is wider than every row before.
    bool MeasureRows(size_t first, size_t count);

    monitor::PageLines m_lines;
    // Answers are worked out when a row is first painted or asked for, hence mutable.
    mutable monitor::RowMarks m_marks;
    QFontMetrics m_metrics{QFont()};
    monitor::LineExtent m_extent;
    const monitor::LineMarker* m_marker = nullptr;
    int m_row_height = 16;
    int m_text_margins = 0;
    int m_channel_column = 0;
};

// What the style of `view` puts beside the text of each of its items, both sides together, in
// pixels (its focus frame's margin and a pixel, on either side).
int ItemTextMargins(const QWidget* view);

/*
 * Serves a page's lines to a Qt list view while keeping the row marks in step with the rows. Each
 * method that changes the rows announces the change first and updates the marks before announcing
 * its end, since a view may ask for any role as soon as the end is signalled. All rows share one
 * size, so a new width, height or font on a filled page is announced as a layout change.
 */
#include "monitor/window/page_model.h"

#include <QSize>
#include <QStyle>

#include "monitor/window/qt_text.h"

// Both measuring functions read m_metrics when they are called, not when they are made, so a font
// set later is used without building m_extent again.
CPageModel::CPageModel(QObject* parent)
    : QAbstractListModel(parent),
      m_extent([this](const std::string& line) { return m_metrics.horizontalAdvance(ToQt(line)); },
               [this](const std::string& line) {
                   // The widest glyph of the font per byte; a tab reaches at most the next of
                   // the item text's default tab stops, 80 pixels apart.
                   return monitor::WidthBound(line, m_metrics.maxWidth(), 80);
               }) {}

int ItemTextMargins(const QWidget* view) {
    // A focus margin of 2 pixels gives 2 * (2 + 1) = 6.
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
}

int CPageModel::RowExtent() const {
    // Nothing more than the text needs: a row one pixel wider than the page would show a
    // horizontal scroll bar for a line that fits. The merged page adds its channel column.
    return m_extent.Widest() + m_text_margins + m_channel_column;
}

void CPageModel::SetTextMargins(int pixels) {
    if (pixels == m_text_margins) return;
    emit layoutAboutToBeChanged();
    m_text_margins = pixels;
    emit layoutChanged();
}

void CPageModel::SetChannelColumn(int width) {
    if (width == m_channel_column) return;
    emit layoutAboutToBeChanged();
    m_channel_column = width;
    emit layoutChanged();
}

bool CPageModel::MeasureRows(size_t first, size_t count) {
    bool wider = false;
    // The |= does not short-circuit, so each row reaches Add even after a wider one was found;
    // with || the remaining rows would go unmeasured.
    for (size_t row = first; row < first + count; ++row) wider |= m_extent.Add(m_lines.Row(row));
    return wider;
}

int CPageModel::rowCount(const QModelIndex& parent) const {
    // The rows of a list have no children, so a valid parent answers 0.
    return parent.isValid() ? 0 : static_cast<int>(m_lines.RowCount());
}

QVariant CPageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_lines.RowCount())) return {};
    const std::string& line = m_lines.Row(static_cast<size_t>(index.row()));
    if (role == Qt::DisplayRole) return ToQt(line);
    if (role == Qt::SizeHintRole) return QSize(RowExtent(), m_row_height);
    if (role == kLineRole) return QByteArray(line.data(), static_cast<qsizetype>(line.size()));
    if (role == kBookmarkRole) {
        return m_marks.Has(monitor::MarkKind::kBookmark, static_cast<size_t>(index.row()),
                           RowLines());
    }
    if (role == kChannelRole) {
        const int channel = m_lines.ChannelOfRow(static_cast<size_t>(index.row()));
        return channel >= 0 ? QVariant(channel) : QVariant();
    }
    if (role == kMarkColourRole && m_marker != nullptr) {
        if (const auto colour = m_marker->Colour(line)) return quint32(*colour);
    }
    return {};
}

void CPageModel::Append(monitor::FlushBatch batch) {
    bool announced = false;
    bool reset = false;
    monitor::PageLines::Change inserted;
    m_lines.Append(std::move(batch), [&](const monitor::PageLines::Change& change) {
        // One reset instead of removing 10,001 rows: the view drops them all at once.
        if (change.reset) {
            beginResetModel();
            announced = reset = true;
        } else if (change.count > 0) {
            // Qt takes the last row inclusively: 3 rows from row 10 are announced as 10 to 12.
            beginInsertRows(QModelIndex(), static_cast<int>(change.first),
                            static_cast<int>(change.first + change.count) - 1);
            announced = true;
            inserted = change;
        }
    });
    // Nothing was begun, so no matching end call may follow.
    if (!announced) return;
    if (reset) {
        m_marks.Reset(m_lines.RowCount());
        m_extent.Reset();
        MeasureRows(0, m_lines.RowCount());
        endResetModel();
        return;
    }
    // Here the new rows are in m_lines, so they can be measured; the callback runs too early for
    // that and only keeps their range.
    m_marks.Append(inserted.count);
    const bool wider = MeasureRows(inserted.first, inserted.count);
    endInsertRows();
    // The view keeps the size of its uniform rows until the layout changes.
    if (wider) {
        // Sent after endInsertRows, so that the layout change does not fall inside the open
        // insertion.
        emit layoutAboutToBeChanged();
        emit layoutChanged();
    }
}

bool CPageModel::CatchUp() {
    bool announced = false;
    m_lines.CatchUp([&](const monitor::PageLines::Change& change) {
        if (change.count == 0) return;
        beginInsertRows(QModelIndex(), static_cast<int>(change.first),
                        static_cast<int>(change.first + change.count) - 1);
        m_marks.Append(change.count);
        announced = true;
    });
    if (announced) endInsertRows();
    return announced;
}

void CPageModel::Clear() {
    beginResetModel();
    m_lines.ClearRows();
    m_marks.Reset(m_lines.RowCount());
    m_extent.Reset();
    MeasureRows(0, m_lines.RowCount());
    endResetModel();
}

std::vector<size_t> CPageModel::SetFilter(std::optional<monitor::PageLines::Filter> filter,
                                          const std::vector<size_t>& selected) {
    beginResetModel();
    // A model reset makes a view drop its selection, so the caller needs the returned rows to
    // select again.
    std::vector<size_t> rows = m_lines.SetFilter(std::move(filter), selected);
    m_marks.Reset(m_lines.RowCount());
    m_extent.Reset();
    MeasureRows(0, m_lines.RowCount());
    endResetModel();
    return rows;
}

void CPageModel::SetMarker(const monitor::LineMarker* marker) {
    m_marker = marker;
    // On an empty page index(0) would be invalid, so there is no range to announce.
    if (m_lines.RowCount() > 0) {
        emit dataChanged(index(0), index(static_cast<int>(m_lines.RowCount()) - 1),
                         {kMarkColourRole});
    }
}

void CPageModel::BookmarksChanged() {
    m_marks.BookmarksChanged();
    if (m_lines.RowCount() > 0) {
        emit dataChanged(index(0), index(static_cast<int>(m_lines.RowCount()) - 1),
                         {kBookmarkRole});
    }
}

void CPageModel::SetRowHeight(int height) {
    if (height == m_row_height) return;
    // Without rows there is no layout to redo, so the height is only stored.
    if (m_lines.RowCount() == 0) {
        m_row_height = height;
        return;
    }
    emit layoutAboutToBeChanged();
    m_row_height = height;
    emit layoutChanged();
}

void CPageModel::SetLineFont(const QFont& font) {
    emit layoutAboutToBeChanged();
    // The new metrics must be in place before the rows are measured, and the old widest value must
    // go, or a smaller font would never make the rows narrower.
    m_metrics = QFontMetrics(font);
    m_extent.Reset();
    MeasureRows(0, m_lines.RowCount());
    emit layoutChanged();
}

/*
 * Holds search hits in a table model and shows them in a three-column view whose text column
 * paints the match on a marker background. Batches enter through the model's Append. The view then
 * asks data() for each cell, and for the text column the delegate also asks for kMarkRole, which
 * gives the hit's byte range as QString offsets. The delegate cuts the text at those offsets and
 * draws the pieces itself. An activated row leaves the view as hitOpened with its row number,
 * which Row() turns back into the hit.
 */
#include "monitor/window/grep_result_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPoint>
#include <QStyledItemDelegate>

#include "monitor/window/qt_text.h"

namespace {

// Paints the text column with the match on a marker background.
class MarkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        const QPoint mark = index.data(CGrepResultModel::kMarkRole).toPoint();
        // With the text emptied, the style draws only the rest of the item, such as its background
        // and selection. Left in, the text would be painted a second time beneath the pieces.
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        const bool selected = (opt.state & QStyle::State_Selected) != 0;
        const QColor ink = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        painter->save();
        painter->setClipRect(area);
        painter->setFont(opt.font);
        const QFontMetrics metrics(opt.font);
        int x = area.left() + 2;
        const int baseline =
            area.top() + (area.height() + metrics.ascent() - metrics.descent()) / 2;
        // With mark (4, 3), "the cat sat" is cut into "the ", "cat" and " sat". A row without a
        // mark answers (0, 0), so the first two pieces are empty and the third is the whole text.
        const QString pieces[] = {text.left(mark.x()), text.mid(mark.x(), mark.y()),
                                  text.mid(mark.x() + mark.y())};
        for (int i = 0; i < 3; ++i) {
            const int width = metrics.horizontalAdvance(pieces[i]);
            if (i == 1 && !pieces[i].isEmpty()) {
                painter->fillRect(QRect(x, area.top() + 1, width, area.height() - 2),
                                  QColor(255, 214, 0));
                // The marker keeps its yellow on a selected row too, so its ink is fixed instead
                // of following the palette.
                painter->setPen(Qt::black);
            } else {
                painter->setPen(ink);
            }
            painter->drawText(x, baseline, pieces[i]);
            x += width;
            // Pieces that would start beyond the cell are skipped; the clip rectangle trims the
            // one that crosses its edge.
            if (x > area.right()) break;
        }
        painter->restore();
    }
};

}  // namespace

void CGrepResultModel::Append(std::vector<monitor::GrepHitRow> rows) {
    if (rows.empty()) return;
    const int first = static_cast<int>(m_rows.size());
    // The last row is inclusive: 3 rows added to 10 are announced as 10 to 12. An empty batch has
    // returned above, because it would announce a last row before the first.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    for (monitor::GrepHitRow& row : rows) m_rows.push_back(std::move(row));
    endInsertRows();
}

void CGrepResultModel::Clear() {
    beginResetModel();
    m_rows.clear();
    // clear() alone keeps the capacity, which may be large after a search with many hits.
    m_rows.shrink_to_fit();
    endResetModel();
}

int CGrepResultModel::rowCount(const QModelIndex& parent) const {
    // Hits have no children, so a valid parent, which is a cell, has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CGrepResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CGrepResultModel::data(const QModelIndex& index, int role) const {
    // Row() does not check its index, so the bounds are settled here.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const monitor::GrepHitRow& row = Row(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case kChannelColumn:
                return ToQt(row.caption);
            case kTimeColumn:
                return ToQt(row.time);
            case kTextColumn:
                return ToQt(row.text);
            default:
                return {};
        }
    }
    if (role == Qt::ToolTipRole) return ToQt(row.file + "(" + std::to_string(row.line) + ")");
    if (role == kMarkRole && index.column() == kTextColumn && row.mark_length > 0) {
        // Byte offsets to QString offsets: the lengths of the pieces once converted.
        const std::string_view text = row.text;
        // A two-byte character before the match that converts to one QString unit makes the byte
        // offset one larger than the shown offset. mark_begin must not lie beyond the end of the
        // text, or substr throws.
        const auto begin = ToQt(text.substr(0, row.mark_begin)).size();
        const auto length = ToQt(text.substr(row.mark_begin, row.mark_length)).size();
        return QPoint(static_cast<int>(begin), static_cast<int>(length));
    }
    return {};
}

QVariant CGrepResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kChannelColumn:
            return QStringLiteral("Channel");
        case kTimeColumn:
            return QStringLiteral("Time");
        case kTextColumn:
            return QStringLiteral("Text");
        default:
            return {};
    }
}

CGrepResultList::CGrepResultList(QWidget* parent)
    : QTableView(parent), m_model(new CGrepResultModel(this)) {
    setObjectName("grepResultList");
    setModel(m_model);
    // A view does not take ownership of its delegate, so the view is made its parent.
    setItemDelegateForColumn(CGrepResultModel::kTextColumn, new MarkDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->resizeSection(CGrepResultModel::kChannelColumn, 110);
    horizontalHeader()->resizeSection(
        CGrepResultModel::kTimeColumn,
        fontMetrics().horizontalAdvance("2026-03-14 00:00:00.000 ") + 8);
    setMinimumSize(900, 360);
    // Enter and a double-click both activate (unless the style opens on a single click).
    connect(this, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { emit hitOpened(index.row()); });
}

#include "monitor/window/page_model.h"

#include <QSize>

#include "monitor/window/qt_text.h"

int CPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_lines.RowCount());
}

QVariant CPageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_lines.RowCount())) return {};
    const std::string& line = m_lines.Row(static_cast<size_t>(index.row()));
    if (role == Qt::DisplayRole) return ToQt(line);
    if (role == Qt::SizeHintRole) return QSize(kRowExtent, m_row_height);
    if (role == kLineRole) return QByteArray(line.data(), static_cast<qsizetype>(line.size()));
    if (role == kMarkColourRole && m_marker != nullptr) {
        if (const auto colour = m_marker->Colour(line)) return quint32(*colour);
    }
    return {};
}

void CPageModel::Append(monitor::FlushBatch batch) {
    bool announced = false;
    bool reset = false;
    m_lines.Append(std::move(batch), [&](const monitor::PageLines::Change& change) {
        // One reset instead of removing 10,001 rows: the view drops them all at once.
        if (change.reset) {
            beginResetModel();
            announced = reset = true;
        } else if (change.count > 0) {
            beginInsertRows(QModelIndex(), static_cast<int>(change.first),
                            static_cast<int>(change.first + change.count) - 1);
            announced = true;
        }
    });
    if (!announced) return;
    if (reset) {
        endResetModel();
    } else {
        endInsertRows();
    }
}

bool CPageModel::CatchUp() {
    bool announced = false;
    m_lines.CatchUp([&](const monitor::PageLines::Change& change) {
        if (change.count == 0) return;
        beginInsertRows(QModelIndex(), static_cast<int>(change.first),
                        static_cast<int>(change.first + change.count) - 1);
        announced = true;
    });
    if (announced) endInsertRows();
    return announced;
}

void CPageModel::Clear() {
    beginResetModel();
    m_lines.ClearRows();
    endResetModel();
}

std::vector<size_t> CPageModel::SetFilter(std::optional<monitor::PageLines::Filter> filter,
                                          const std::vector<size_t>& selected) {
    beginResetModel();
    std::vector<size_t> rows = m_lines.SetFilter(std::move(filter), selected);
    endResetModel();
    return rows;
}

void CPageModel::SetMarker(const monitor::LineMarker* marker) {
    m_marker = marker;
    if (m_lines.RowCount() > 0) {
        emit dataChanged(index(0), index(static_cast<int>(m_lines.RowCount()) - 1),
                         {kMarkColourRole});
    }
}

void CPageModel::SetRowHeight(int height) {
    if (height == m_row_height) return;
    if (m_lines.RowCount() == 0) {
        m_row_height = height;
        return;
    }
    emit layoutAboutToBeChanged();
    m_row_height = height;
    emit layoutChanged();
}

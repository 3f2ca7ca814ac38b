#include "monitor/window/dialog_list_box.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QVBoxLayout>
#include <algorithm>

#include "settings/setting.h"

int CPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant CPageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_lines.size())) return {};
    if (role == Qt::DisplayRole) {
        const std::string& line = m_lines[static_cast<size_t>(index.row())];
        return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
    if (role == Qt::SizeHintRole) return QSize(kRowExtent, m_row_height);
    return {};
}

void CPageModel::Append(monitor::FlushBatch batch) {
    if (batch.clear_first) {
        // One reset instead of removing 10,001 rows: the view drops them all at once.
        beginResetModel();
        m_lines = std::move(batch.lines);
        endResetModel();
        return;
    }
    if (batch.lines.empty()) return;
    const int first = static_cast<int>(m_lines.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(batch.lines.size()) - 1);
    std::move(batch.lines.begin(), batch.lines.end(), std::back_inserter(m_lines));
    endInsertRows();
}

void CPageModel::Clear() {
    beginResetModel();
    m_lines.clear();
    m_lines.shrink_to_fit();
    endResetModel();
}

void CPageModel::SetRowHeight(int height) {
    if (height == m_row_height) return;
    if (m_lines.empty()) {
        m_row_height = height;
        return;
    }
    emit layoutAboutToBeChanged();
    m_row_height = height;
    emit layoutChanged();
}

CDialogListBox::CDialogListBox(QWidget* parent) : QWidget(parent) {
    // Lines arrive faster than a page shows them when a sender floods its channel; beyond what
    // the list could show at once, the oldest waiting lines give way instead of piling up.
    m_pending.SetMaxCount(monitor::kMaxPendingLines);
    m_model = new CPageModel(this);
    m_list = new QListView(this);
    m_list->setObjectName("pageList");
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette colours = m_list->palette();
    colours.setColor(QPalette::Base, QColor(253, 246, 227));
    colours.setColor(QPalette::Text, QColor(63, 78, 89));
    m_list->setPalette(colours);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    ApplyFont();
}

size_t CDialogListBox::FlushPending(bool auto_scroll) {
    monitor::FlushBatch batch = monitor::TakeFlushBatch(m_pending, m_model->Lines().size());
    if (batch.taken == 0) return 0;
    const size_t taken = batch.taken;
    m_model->Append(std::move(batch));
    if (auto_scroll) SelectLast();
    return taken;
}

void CDialogListBox::ApplyFont() {
    const CSetting& settings = GetSetting();
    // Sizes outside any readable range (the settings file bounds neither) are kept sane here.
    const int size = std::clamp(settings.FontSize > 0 ? settings.FontSize : 10, 4, 96);
    QFont font(QString::fromStdString(settings.FontName), size);
    font.setStyleHint(QFont::TypeWriter);
    if (settings.FontName.empty() ||
        QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) != 0) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(size);
    }
    m_list->setFont(font);
    m_model->SetRowHeight(QFontMetrics(font).height() + 2);
}

void CDialogListBox::SelectLast() {
    const int count = LineCount();
    if (count > 0) SetSelectedIndex(count - 1);
}

void CDialogListBox::Clear() { m_model->Clear(); }

int CDialogListBox::GetSelectedIndex() const {
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

std::string CDialogListBox::GetSelectedLine() const {
    const int index = GetSelectedIndex();
    return index < 0 ? std::string() : Lines()[static_cast<size_t>(index)];
}

void CDialogListBox::SetSelectedIndex(int index) {
    if (index < 0 || index >= LineCount()) {
        m_list->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex row = m_model->index(index);
    m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(row);
}

int CDialogListBox::FindText(std::string_view text, bool match_case, int direction) {
    int selected = GetSelectedIndex();
    const int before = selected;
    const int result = monitor::FindText(Lines(), selected, text, match_case, direction);
    if (selected != before) SetSelectedIndex(selected);
    return result;
}

void CDialogListBox::ScrollToSelection() {
    const int index = GetSelectedIndex();
    if (index >= 0) m_list->scrollTo(m_model->index(index));
}

#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <vector>

#include "monitor/window_logic/grep_scope.h"

// The hits of a search over every channel, as a table of channel, time and text with the match
// marked. Rows are appended in batches while the search runs; Enter or a double-click on a row
// asks for it to be opened (hitOpened).
class CGrepResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kChannelColumn, kTimeColumn, kTextColumn, kColumnCount };
    // With the text column: QPoint(first character, character count) of the match, in QString
    // units of the shown text; (0, 0) for none.
    static constexpr int kMarkRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    // Appends `rows` in one insertion, after the rows already there.
    void Append(std::vector<monitor::GrepHitRow> rows);
    void Clear();
    const monitor::GrepHitRow& Row(int row) const { return m_rows[static_cast<size_t>(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<monitor::GrepHitRow> m_rows;
};

class CGrepResultList : public QTableView {
    Q_OBJECT
public:
    explicit CGrepResultList(QWidget* parent = nullptr);
    CGrepResultModel& Model() { return *m_model; }

signals:
    // Enter or a double-click on row `row`.
    void hitOpened(int row);

private:
    CGrepResultModel* m_model;
};

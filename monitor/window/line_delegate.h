#pragma once

#include <QHash>
#include <QStyledItemDelegate>

// Paints the rows of a page in the colour of their mark, which the page's model answers under
// CPageModel::kMarkColourRole; rows without one keep the page's own colours. The painter only
// keeps the colour readable on the background it is drawn on (monitor::ReadableColour): a
// selected row with a mark is filled with its colour instead of the selection colour, under
// the selection's text colour, so the mark stays visible while the row is selected.
class CLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Text of marked rows reaches at least this contrast to the background behind it.
    static constexpr double kMinContrast = 4.5;

    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    quint32 Readable(quint32 colour, quint32 background) const;

    mutable QHash<quint64, quint32> m_readable;  // (colour, background) -> readable colour
};

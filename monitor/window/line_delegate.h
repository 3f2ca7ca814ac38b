#pragma once

#include <QHash>
#include <QStyledItemDelegate>

// Paints the rows of a page in the colour of their mark (a highlight rule's colour or the
// level's), which the page's model reports under kMarkRole; rows without a mark keep the
// page's own colours. The colour is kept readable on the page's background; a selected row
// with a mark is filled with its colour instead of the selection colour, under the selection's
// text colour, so the mark stays visible while the row is selected.
class CLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The model role that holds a row's mark: kNoMark, kWarningMark, kErrorMark, or
    // kRuleMark + the rule's index.
    static constexpr int kMarkRole = Qt::UserRole + 1;
    static constexpr int kNoMark = 0;
    static constexpr int kWarningMark = 1;
    static constexpr int kErrorMark = 2;
    static constexpr int kRuleMark = 16;
    // Text of marked rows reaches at least this contrast to the background behind it.
    static constexpr double kMinContrast = 4.5;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The colour of a row's mark before it is made readable (0xRRGGBB), from the rule
    // colours `rule_colours`; nullopt-like -1 for kNoMark or an unknown rule.
    static qint64 MarkColour(int mark, const QList<quint32>& rule_colours);
    // The colours of the highlight rules, by index, as the marks refer to them.
    void SetRuleColours(QList<quint32> colours);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    quint32 Readable(quint32 colour, quint32 background) const;

    QList<quint32> m_rule_colours;
    mutable QHash<quint64, quint32> m_readable;  // (colour, background) -> readable colour
};

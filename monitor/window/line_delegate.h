#pragma once

#include <QColor>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

// Paints the rows of a page in the colour of their mark, which the page's model answers under
// CPageModel::kMarkColourRole; rows without one keep the page's own colours. The painter only
// keeps the colour readable on the background it is drawn on (monitor::ReadableColour): a
// selected row with a mark is filled with its colour instead of the selection colour, under
// the selection's text colour, so the mark stays visible while the row is selected. Every
// occurrence of the page's search text is underlaid with a translucent amber, and a
// bookmarked row has a violet bar in its left margin over a light violet tint (the colour of its
// scroll bar tick).
class CLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Text of marked rows reaches at least this contrast to the background behind it.
    static constexpr double kMinContrast = 4.5;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Highlights the occurrences of `text` (UTF-8; none when empty), compared as the page's
    // search compares (monitor::FindAll).
    void SetSearch(std::string text, bool match_case);
    const std::string& SearchText() const { return m_search; }
    // The merged page: rows that answer CPageModel::kChannelRole get a column of `width` pixels
    // before their text, with a stripe in their channel's colour and its caption (elided to
    // fit), both from these lists by channel index.
    void SetChannels(QStringList captions, std::vector<QColor> colours, int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    quint32 Readable(quint32 colour, quint32 background) const;
    // Paints the channel column of a merged page's row into `column`.
    void PaintChannel(QPainter* painter, const QStyleOptionViewItem& option, QRect column,
                      int channel) const;

    mutable QHash<quint64, quint32> m_readable;  // (colour, background) -> readable colour
    std::string m_search;
    bool m_search_case = false;
    QStringList m_captions;
    std::vector<QColor> m_colours;
    int m_channel_column = 0;
};

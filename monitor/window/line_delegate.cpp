/*
 * Paints a row in layers: an optional channel column, the row in its mark's colour, a bookmark's
 * bar and tint, then translucent boxes over the search hits. paint() sets the order, and the base
 * class's paint calls back into initStyleOption, where the mark's colour enters the palette. Mark
 * and caption colours share one cache of colours corrected for contrast. The setters only store
 * what the next paint reads; they ask for no repaint.
 */
#include "monitor/window/line_delegate.h"

#include <QApplication>
#include <QPainter>

#include "monitor/window/marked_scroll_bar.h"
#include "monitor/window/page_model.h"
#include "monitor/window_logic/page_logic.h"
#include "monitor/window_logic/readable_colour.h"

namespace {

// Drops the alpha byte, so that a colour gives the same cache key whatever its opacity.
quint32 Rgb(const QColor& colour) { return colour.rgb() & 0xffffff; }

}  // namespace

quint32 CLineDelegate::Readable(quint32 colour, quint32 background) const {
    // The colour takes the high 32 bits: 0xff0000 on 0xffffff gives 0x00ff000000ffffff. The cast
    // must come before the shift, as a 32-bit value cannot be shifted by 32. Entries never go
    // stale, because the contrast asked for is a constant.
    const quint64 key = quint64(colour) << 32 | background;
    const auto it = m_readable.constFind(key);
    if (it != m_readable.constEnd()) return *it;
    const quint32 readable = monitor::ReadableColour(colour, background, kMinContrast);
    m_readable.insert(key, readable);
    return readable;
}

void CLineDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant mark = index.data(CPageModel::kMarkColourRole);
    if (!mark.isValid()) return;
    const quint32 colour = mark.toUInt();
    QPalette& palette = option->palette;
    // The mark's colour plays two parts, each corrected against what it meets: as text on Base
    // when the row is not selected, and as the fill behind HighlightedText when it is. The active
    // and inactive groups may differ in these colours, so each is worked out by itself.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const quint32 text = Readable(colour, Rgb(palette.color(group, QPalette::Base)));
        palette.setColor(group, QPalette::Text, QColor::fromRgb(text));
        const quint32 fill = Readable(colour, Rgb(palette.color(group, QPalette::HighlightedText)));
        palette.setColor(group, QPalette::Highlight, QColor::fromRgb(fill));
    }
}

void CLineDelegate::SetSearch(std::string text, bool match_case) {
    m_search = std::move(text);
    m_search_case = match_case;
}

void CLineDelegate::SetChannels(QStringList captions, std::vector<QColor> colours, int width) {
    m_captions = std::move(captions);
    m_colours = std::move(colours);
    m_channel_column = width;
}

void CLineDelegate::PaintChannel(QPainter* painter, const QStyleOptionViewItem& option,
                                 QRect column, int channel) const {
    const auto at = static_cast<size_t>(channel);
    // An index past the end of a list falls back to grey or to an empty caption. Each list is
    // checked by itself, since SetChannels does not demand equal lengths.
    const QColor colour = at < m_colours.size() ? m_colours[at] : QColor(Qt::gray);
    const QString caption = channel < m_captions.size() ? m_captions[channel] : QString();
    constexpr int kStripe = 5;
    painter->save();
    painter->fillRect(column, option.palette.color(QPalette::Base));
    painter->fillRect(QRect(column.left(), column.top(), kStripe, column.height()), colour);
    // The caption in its channel's colour, kept readable on the page's background.
    const quint32 text = Readable(Rgb(colour), Rgb(option.palette.color(QPalette::Base)));
    painter->setPen(QColor::fromRgb(text));
    painter->setFont(option.font);
    // The caption starts 9 pixels in, after the stripe and a gap, and stops 4 before the column's
    // end: a column of 120 pixels leaves it 107.
    const QRect text_rect = column.adjusted(kStripe + 4, 0, -4, 0);
    painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(caption, Qt::ElideRight, text_rect.width()));
    painter->restore();
}

void CLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& shown,
                          const QModelIndex& index) const {
    QStyleOptionViewItem option = shown;
    if (m_channel_column > 0) {
        const QVariant channel = index.data(CPageModel::kChannelRole);
        if (channel.isValid()) {
            QRect column = option.rect;
            column.setWidth(m_channel_column);
            PaintChannel(painter, option, column, channel.toInt());
            // All that follows works in the narrowed rectangle, so the row's text, the bookmark
            // bar and the search boxes start to the right of the channel column.
            option.rect.setLeft(option.rect.left() + m_channel_column);
        }
    }
    QStyledItemDelegate::paint(painter, option, index);
    if (index.data(CPageModel::kBookmarkRole).toBool()) {
        // A bookmark: a bar in the row's left margin, edged in white so that it stands out on
        // a selected row too, and a light tint of its colour.
        const QColor colour = QColor::fromRgb(CMarkedScrollBar::kBookmarkColour);
        const QRect margin(option.rect.left(), option.rect.top(), 4, option.rect.height());
        painter->fillRect(margin, Qt::white);
        // Covers three of the four white pixels; the one left at the right is the edge.
        painter->fillRect(margin.adjusted(0, 0, -1, 0), colour);
        QColor tint = colour;
        tint.setAlpha(40);
        painter->fillRect(option.rect, tint);
    }
    // The boxes go on after the text has been drawn, so their colour has to be translucent.
    if (m_search.empty()) return;
    const QByteArray line = index.data(CPageModel::kLineRole).toByteArray();
    const std::vector<size_t> hits =
        monitor::FindAll(std::string_view(line.constData(), static_cast<size_t>(line.size())),
                         m_search, m_search_case);
    if (hits.empty()) return;
    // Where the style draws the row's text: its text rectangle plus the item's text margin.
    QStyleOptionViewItem item = option;
    // The base class filled in a copy of its own while painting, so the text and font needed for
    // measuring are fetched again here.
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QFontMetrics metrics(item.font);
    painter->save();
    painter->setClipRect(option.rect);
    for (const size_t hit : hits) {
        // UTF-16 positions of the hit's bytes.
        const int start = QString::fromUtf8(line.constData(), static_cast<qsizetype>(hit)).size();
        // In "é err" a search for "err" hits byte 3, but the three bytes before it convert to two
        // UTF-16 units, so start is 2. The length is converted the same way from the line's own
        // bytes.
        const int length =
            QString::fromUtf8(line.constData() + hit, static_cast<qsizetype>(m_search.size()))
                .size();
        const int x = text_rect.left() + margin + metrics.horizontalAdvance(item.text.left(start));
        // Leaving the loop here relies on the hits coming in order from left to right.
        if (x > option.rect.right()) break;
        const int width = metrics.horizontalAdvance(item.text.mid(start, length));
        painter->fillRect(QRect(x, option.rect.top(), width, option.rect.height()),
                          QColor(255, 176, 0, 110));
    }
    painter->restore();
}

#include "monitor/window/line_delegate.h"

#include "monitor/window_logic/line_marker.h"

namespace {

// The hues of the two levels; the shade drawn is made readable on the background it sits on.
constexpr quint32 kErrorColour = 0xdc322f;
constexpr quint32 kWarningColour = 0xb58900;

quint32 Rgb(const QColor& colour) { return colour.rgb() & 0xffffff; }

}  // namespace

qint64 CLineDelegate::MarkColour(int mark, const QList<quint32>& rule_colours) {
    if (mark == kErrorMark) return kErrorColour;
    if (mark == kWarningMark) return kWarningColour;
    if (mark >= kRuleMark && mark - kRuleMark < rule_colours.size()) {
        return rule_colours[mark - kRuleMark];
    }
    return -1;
}

void CLineDelegate::SetRuleColours(QList<quint32> colours) { m_rule_colours = std::move(colours); }

quint32 CLineDelegate::Readable(quint32 colour, quint32 background) const {
    const quint64 key = quint64(colour) << 32 | background;
    const auto it = m_readable.constFind(key);
    if (it != m_readable.constEnd()) return *it;
    const quint32 readable = monitor::ReadableColour(colour, background, kMinContrast);
    m_readable.insert(key, readable);
    return readable;
}

void CLineDelegate::initStyleOption(QStyleOptionViewItem* option,
                                    const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const qint64 colour = MarkColour(index.data(kMarkRole).toInt(), m_rule_colours);
    if (colour < 0) return;
    QPalette& palette = option->palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const quint32 text = Readable(quint32(colour), Rgb(palette.color(group, QPalette::Base)));
        palette.setColor(group, QPalette::Text, QColor::fromRgb(text));
        const quint32 fill =
            Readable(quint32(colour), Rgb(palette.color(group, QPalette::HighlightedText)));
        palette.setColor(group, QPalette::Highlight, QColor::fromRgb(fill));
    }
}

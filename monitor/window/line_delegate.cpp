#include "monitor/window/line_delegate.h"

#include "monitor/window/page_model.h"
#include "monitor/window_logic/readable_colour.h"

namespace {

quint32 Rgb(const QColor& colour) { return colour.rgb() & 0xffffff; }

}  // namespace

quint32 CLineDelegate::Readable(quint32 colour, quint32 background) const {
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
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const quint32 text = Readable(colour, Rgb(palette.color(group, QPalette::Base)));
        palette.setColor(group, QPalette::Text, QColor::fromRgb(text));
        const quint32 fill = Readable(colour, Rgb(palette.color(group, QPalette::HighlightedText)));
        palette.setColor(group, QPalette::Highlight, QColor::fromRgb(fill));
    }
}

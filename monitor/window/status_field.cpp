#include "monitor/window/status_field.h"

#include <QPainter>
#include <QStyle>

void CStatusField::SetParts(const QString& name, const QString& figure) {
    if (name == m_name && figure == m_figure && !text().isEmpty()) return;
    m_name = name;
    m_figure = figure;
    // QLabel's size hint follows the whole text; painting is ours.
    setText(figure.isEmpty() ? name : name + ' ' + figure);
}

QRect CStatusField::TextRect() const {
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QString CStatusField::ShownName() const {
    const int room = TextRect().width() -
                     (m_figure.isEmpty() ? 0 : fontMetrics().horizontalAdvance(' ' + m_figure));
    return fontMetrics().elidedText(m_name, Qt::ElideMiddle, std::max(room, 0));
}

QSize CStatusField::minimumSizeHint() const {
    // The figure and a few characters of the name.
    QSize size = QLabel::minimumSizeHint();
    const int frame = width() - contentsRect().width() + 2 * margin();
    const int least = fontMetrics().horizontalAdvance(QString("MA\u2026 ") + m_figure) + frame;
    size.setWidth(std::min(size.width(), least));
    return size;
}

void CStatusField::paintEvent(QPaintEvent* event) {
    // The frame as QLabel draws it, then the text that fits.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QString shown = m_figure.isEmpty() ? ShownName() : ShownName() + ' ' + m_figure;
    style()->drawItemText(&painter, TextRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

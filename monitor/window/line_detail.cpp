#include "monitor/window/line_detail.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

CLineDetail::CLineDetail(QAbstractItemView* list, QWidget* parent)
    : QTextEdit(parent), m_list(list) {
    setObjectName("lineDetail");
    setReadOnly(true);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Log lines hold long words (paths, URLs, hex dumps): break inside them when they must.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    // Read-only: the window's colour behind the page's text.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Window));
    setPalette(colours);
    setFont(list->font());
    hide();

    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CLineDetail::ShowCurrent);
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CLineDetail::ShowCurrent);
    connect(list->model(), &QAbstractItemModel::modelReset, this, &CLineDetail::ShowCurrent);
    connect(list->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        setVisible(maximum > 0);
        if (maximum > 0) ShowCurrent();
    });
}

void CLineDetail::ShowCurrent() {
    if (isHidden()) return;
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    const bool shown = current.isValid() && m_list->selectionModel()->isSelected(current);
    const QString text = shown ? current.data(Qt::DisplayRole).toString() : QString();
    if (font() != m_list->font()) setFont(m_list->font());
    if (text != toPlainText()) setPlainText(text);
    FitHeight();
}

void CLineDetail::FitHeight() {
    // One line at least, kMaxLines at most: the strip grows with the line it shows and keeps
    // its own scroll bar beyond that.
    document()->setTextWidth(viewport()->width());
    const int line = fontMetrics().lineSpacing();
    const int margins = static_cast<int>(2 * document()->documentMargin());
    const int needed = static_cast<int>(std::ceil(document()->size().height()));
    const int height =
        std::clamp(needed, line + margins, kMaxLines * line + margins) + 2 * frameWidth();
    if (height != this->height()) setFixedHeight(height);
}

void CLineDetail::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    if (!isHidden()) FitHeight();
}

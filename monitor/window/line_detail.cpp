#include "monitor/window/line_detail.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "monitor/window/page_model.h"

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
    // A font change lays the rows out again.
    connect(list->model(), &QAbstractItemModel::layoutChanged, this, &CLineDetail::ShowCurrent);
    m_viewport = list->viewport();
    m_viewport->installEventFilter(this);
}

bool CLineDetail::eventFilter(QObject* watched, QEvent* event) {
    // The list's own members are not called here: the filter also sees the events of the
    // list's destruction, when it is no longer a list.
    if (event->type() == QEvent::Resize && watched == m_viewport) ShowCurrent();
    return QTextEdit::eventFilter(watched, event);
}

void CLineDetail::ShowCurrent() {
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    const bool selected = current.isValid() && m_list->selectionModel()->isSelected(current);
    const QString text = selected ? current.data(Qt::DisplayRole).toString() : QString();
    // Wider than the page as the rows measure it (CPageModel::RowExtent): the text and the
    // item's margins do not fit in the page.
    // A line is measured only when the font's widest glyph for every character would not
    // fit: Auto Scroll selects a new line every turn.
    const QFontMetrics metrics(m_list->font());
    const int room = m_list->viewport()->width() - ItemTextMargins(m_list);
    const bool wide = !text.isEmpty() &&
                      static_cast<qint64>(text.size()) * metrics.maxWidth() > room &&
                      metrics.horizontalAdvance(text) > room;
    if (!wide) {
        if (!isHidden()) hide();
        return;
    }
    if (font() != m_list->font()) setFont(m_list->font());
    if (text != toPlainText()) setPlainText(text);
    if (isHidden()) show();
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

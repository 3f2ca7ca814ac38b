#include "monitor/window/filter_bar.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <algorithm>

#include "monitor/window_logic/channel_picker.h"
#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/readable_colour.h"

namespace {

const char* const kShowPlaceholder = "show only the lines that contain this text";
const char* const kHidePlaceholder = "hide the lines that contain this text";

}  // namespace

CFilterBar::CFilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName("filterBar");
    auto* caption = new QLabel("Filter:", this);
    caption->setObjectName("filterCaption");
    m_text = new QLineEdit(this);
    m_text->setObjectName("filterEdit");
    m_text->setPlaceholderText(kShowPlaceholder);
    m_text->setClearButtonEnabled(true);
    caption->setBuddy(m_text);
    m_regex = new QCheckBox("Regex", this);
    m_regex->setToolTip("The text is a regular expression");
    m_regex->setObjectName("filterRegexCheck");
    m_match_case = new QCheckBox("Match Case", this);
    m_match_case->setObjectName("filterMatchCaseCheck");
    m_hide = new QCheckBox("Hide Matching", this);
    m_hide->setObjectName("filterHideCheck");
    m_status = new QLabel(this);
    m_status->setObjectName("filterStatusLabel");
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long message must not push the other controls aside; its tooltip shows all of it.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setMinimumWidth(m_status->fontMetrics().horizontalAdvance("10,001 of 10,001 lines "));
    // An error longer than the room beside the boxes wraps instead of being cut.
    m_status->setWordWrap(true);

    // The text and its placeholder on one side, the boxes and the status on the other: side by
    // side where the page is wide enough, else one above the other (see resizeEvent).
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 2, 0, 0);
    // The bar's minimum is minimumSizeHint(), not the sum of a row it can break.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    auto* text_part = new QHBoxLayout;
    text_part->addWidget(caption);
    // Wide enough for either placeholder, the frame and the clear button.
    const QFontMetrics metrics(m_text->font());
    m_text->setMinimumWidth(std::max(metrics.horizontalAdvance(kShowPlaceholder),
                                     metrics.horizontalAdvance(kHidePlaceholder)) +
                            2 * metrics.averageCharWidth() + 40);
    text_part->addWidget(m_text, 1);
    auto* boxes_part = new QHBoxLayout;
    boxes_part->addWidget(m_regex);
    boxes_part->addWidget(m_match_case);
    boxes_part->addWidget(m_hide);
    boxes_part->addWidget(m_status, 1);
    m_layout->addLayout(text_part, 3);
    m_layout->addLayout(boxes_part, 2);

    connect(m_text, &QLineEdit::textChanged, this, &CFilterBar::changed);
    for (QCheckBox* box : {m_regex, m_match_case, m_hide}) {
        connect(box, &QCheckBox::toggled, this, &CFilterBar::changed);
    }
    connect(m_hide, &QCheckBox::toggled, this, [this](bool hide) {
        m_text->setPlaceholderText(hide ? kHidePlaceholder : kShowPlaceholder);
    });
}

QSize CFilterBar::minimumSizeHint() const {
    // One row's parts above each other: as narrow as the wider part.
    QSize size = QWidget::minimumSizeHint();
    if (m_layout->direction() == QBoxLayout::LeftToRight) {
        size.setWidth(std::max(m_layout->itemAt(0)->minimumSize().width(),
                               m_layout->itemAt(1)->minimumSize().width()));
    }
    return size;
}

void CFilterBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool one_row =
        monitor::FitsOneRow({m_layout->itemAt(0)->minimumSize().width(), m_layout->spacing(),
                             m_layout->itemAt(1)->minimumSize().width()},
                            width());
    const auto direction = one_row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_layout->direction() != direction) m_layout->setDirection(direction);
}

monitor::LinePattern CFilterBar::Pattern() const {
    return {m_text->text().toStdString(), m_regex->isChecked(), m_match_case->isChecked()};
}

bool CFilterBar::HideMatching() const { return m_hide->isChecked(); }

void CFilterBar::ShowCount(size_t shown, size_t held, bool filtering, size_t untested) {
    m_status->setPalette(palette());
    m_status->setToolTip(QString());
    if (!filtering) {
        m_status->clear();
        return;
    }
    const QLocale locale;
    QString text = QString("%1 of %2 lines")
                       .arg(locale.toString(static_cast<qulonglong>(shown)),
                            locale.toString(static_cast<qulonglong>(held)));
    if (untested > 0) {
        // A slow filter: the page shows the rest as the filter gets through it.
        text +=
            QString(", filtering %1 more").arg(locale.toString(static_cast<qulonglong>(untested)));
        m_status->setToolTip(
            QString("The filter is slow on these lines; they are shown as "
                    "it tests them. The log file has every line already."));
    }
    m_status->setText(text);
}

void CFilterBar::ShowError(const QString& message) {
    // The error hue of the pages, made readable on this bar's background.
    QPalette colours = palette();
    const quint32 background = colours.color(QPalette::Window).rgb() & 0xffffff;
    colours.setColor(QPalette::WindowText, QColor::fromRgb(monitor::ReadableColour(
                                               monitor::kErrorColour, background, 4.5)));
    m_status->setPalette(colours);
    m_status->setText(message);
    m_status->setToolTip(message);
}

#include "monitor/window/filter_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/readable_colour.h"

CFilterBar::CFilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName("filterBar");
    auto* caption = new QLabel("Filter:", this);
    caption->setObjectName("filterCaption");
    m_text = new QLineEdit(this);
    m_text->setObjectName("filterEdit");
    m_text->setPlaceholderText("show only the lines that contain this text");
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

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(caption);
    m_text->setMinimumWidth(160);
    layout->addWidget(m_text, 3);
    layout->addWidget(m_regex);
    layout->addWidget(m_match_case);
    layout->addWidget(m_hide);
    layout->addWidget(m_status, 2);

    connect(m_text, &QLineEdit::textChanged, this, &CFilterBar::changed);
    for (QCheckBox* box : {m_regex, m_match_case, m_hide}) {
        connect(box, &QCheckBox::toggled, this, &CFilterBar::changed);
    }
    connect(m_hide, &QCheckBox::toggled, this, [this](bool hide) {
        m_text->setPlaceholderText(hide ? "hide the lines that contain this text"
                                        : "show only the lines that contain this text");
    });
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

#include "monitor/window/channel_tabs.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QListWidget>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <vector>

#include "monitor/window_logic/channel_picker.h"

CChannelTabs::CChannelTabs(QWidget* parent) : QWidget(parent) {
    setObjectName("channelPicker");
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName("channelTabs");
    m_tabs->setUsesScrollButtons(true);  // only while the list is being chosen on a resize
    m_list = new QListWidget(this);
    m_list->setObjectName("channelList");
    m_list->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Captions grow with their unseen counts: the list widens with the widest one, and one
    // beyond its room is cut rather than scrolled to (its tooltip names the channel).
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    layout->addWidget(m_tabs, 1);

    connect(m_tabs, &QTabWidget::currentChanged, m_list, [this](int index) {
        if (index != m_list->currentRow()) m_list->setCurrentRow(index);
    });
    connect(m_list->model(), &QAbstractItemModel::dataChanged, this, [this] { ChooseLayout(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != m_tabs->currentIndex()) m_tabs->setCurrentIndex(row);
    });

    // Window-wide, so that they work while the page, the search box or a filter has the focus.
    const auto add_shortcut = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this, action);
        shortcut->setContext(Qt::WindowShortcut);
    };
    add_shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { StepChannel(1); });
    add_shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] { StepChannel(-1); });
    for (int digit = 1; digit <= 9; ++digit) {
        add_shortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_0 + digit)),
                     [this, digit] {
                         const int channel = monitor::ChannelOfDigit(digit, m_tabs->count());
                         if (channel >= 0) m_tabs->setCurrentIndex(channel);
                     });
    }
}

void CChannelTabs::AddChannel(QWidget* page, const QString& caption) {
    m_tabs->addTab(page, caption);
    auto* item = new QListWidgetItem(caption, m_list);
    item->setToolTip(caption);
    if (m_list->currentRow() < 0) m_list->setCurrentRow(m_tabs->currentIndex());
    ChooseLayout();
}

bool CChannelTabs::IsListShown() const { return !m_list->isHidden(); }

void CChannelTabs::StepChannel(int step) {
    const int channel = monitor::StepChannel(m_tabs->currentIndex(), m_tabs->count(), step);
    if (channel >= 0) m_tabs->setCurrentIndex(channel);
}

QSize CChannelTabs::minimumSizeHint() const {
    // Room for a few lines and the page's own bars; the list and the tabs shrink with it.
    return {300, 180};
}

void CChannelTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ChooseLayout();
}

void CChannelTabs::ChooseLayout() {
    QTabBar* bar = m_tabs->tabBar();
    std::vector<int> widths;
    // Tabs keep their natural width (no eliding), also while the bar is hidden.
    for (int i = 0; i < bar->count(); ++i) widths.push_back(bar->tabRect(i).width());
    // Against the whole width, which the tab row would have without the list: the choice does
    // not flip back and forth as the list comes and goes.
    const bool use_list = !monitor::FitsOneRow(widths, width() - 4);
    if (use_list) FitListWidth();
    if (use_list == IsListShown()) return;
    m_list->setVisible(use_list);
    bar->setVisible(!use_list);
}

void CChannelTabs::FitListWidth() {
    // As wide as the longest entry with its unseen count, up to half the width; longer ones are
    // elided and show whole in their tooltip. Room for the item's margins and for a scroll bar,
    // which a short window gives twenty entries.
    int widest = 0;
    for (int i = 0; i < m_list->count(); ++i) {
        widest = std::max(widest, m_list->fontMetrics().horizontalAdvance(m_list->item(i)->text()));
    }
    const int frame = 2 * m_list->frameWidth() + 16 +
                      m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    const int fitted = std::clamp(widest + frame, 80, std::max(80, width() / 2));
    if (fitted != m_list->width() || m_list->minimumWidth() != fitted) {
        m_list->setFixedWidth(fitted);
    }
}

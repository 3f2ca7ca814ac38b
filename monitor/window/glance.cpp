#include "monitor/window/glance.h"

#include <QCheckBox>
#include <QIconEngine>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "monitor/monitor_core.h"
#include "monitor/window/dialog_list_box.h"
#include "monitor/window/logvane_view.h"
#include "monitor/window/qt_text.h"
#include "monitor/window/rate_chart.h"
#include "monitor/window/status_field.h"
#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/status_figures.h"
#include "settings/setting.h"

namespace {

constexpr int kRefreshMs = 500;
// The free space is asked for less often than the rest changes.
constexpr int64_t kSpaceEverySeconds = 5;

// The local calendar day of `now` as yyyymmdd: it changes at local midnight.
int LocalDay(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// The program's icon with a red dot in its lower right corner: an error is unseen. Drawn at
// the size and scale asked for, so that it stays as sharp as the scalable icon under it.
class ErrorIconEngine : public QIconEngine {
public:
    explicit ErrorIconEngine(QIcon icon) : m_icon(std::move(icon)) {}
    QIconEngine* clone() const override { return new ErrorIconEngine(m_icon); }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        m_icon.paint(painter, rect, Qt::AlignCenter, mode, state);
        // On a 64-unit square: a dot of 32 with a white ring of 4 in the lower right corner.
        const double unit = std::min(rect.width(), rect.height()) / 64.0;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Qt::white, 4 * unit));
        painter->setBrush(QColor::fromRgb(monitor::kErrorColour));
        painter->drawEllipse(QRectF(rect.right() + 1 - 34 * unit, rect.bottom() + 1 - 34 * unit,
                                    32 * unit, 32 * unit));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

private:
    QIcon m_icon;
};

QIcon ErrorIcon(const QIcon& icon) { return QIcon(new ErrorIconEngine(icon)); }

template <typename Label = QLabel>
Label* AddField(QStatusBar* bar, const char* name, const char* tip) {
    auto* label = new Label(bar);
    label->setObjectName(name);
    label->setToolTip(tip);
    bar->addPermanentWidget(label);
    return label;
}

void SetWarning(QLabel* label, bool warn) {
    label->setStyleSheet(warn ? QString("color: #%1; font-weight: bold;")
                                    .arg(monitor::kErrorColour, 6, 16, QChar('0'))
                              : QString());
}

}  // namespace

CGlance::CGlance(QMainWindow* frame, CLogvaneView* view, QSystemTrayIcon* tray,
                 const CSetting& settings)
    : QObject(frame),
      m_frame(frame),
      m_view(view),
      m_tray(tray),
      m_tabs(view->findChild<QTabWidget*>("channelTabs")),
      m_list(view->findChild<QListWidget*>("channelList")),
      m_log_root(settings.LogRoot),
      m_channels(static_cast<size_t>(view->Pages().GetCount())),
      m_unseen(view->Pages().GetCount()) {
    setObjectName("glance");
    for (size_t i = 0; i < m_channels.size(); ++i) m_channels[i].caption = settings.Log[i].Caption;
    if (m_tray != nullptr) {
        m_icon = m_tray->icon();
        m_error_icon = ErrorIcon(m_icon);
    }

    QStatusBar* bar = frame->statusBar();
    bar->setObjectName("statusBar");
    bar->setSizeGripEnabled(false);
    // The chart has a row of its own above the status bar, so that the figures never cover it.
    auto* chart_row = new QToolBar("Lines per second", frame);
    chart_row->setObjectName("rateChartBar");
    chart_row->setMovable(false);
    chart_row->setFloatable(false);
    m_chart = new CRateChart(chart_row);
    chart_row->addWidget(m_chart);
    frame->addToolBar(Qt::BottomToolBarArea, chart_row);
    m_rate = AddField(bar, "rateLabel", "Lines per second on the shown channel");
    m_today = AddField(bar, "todayLabel", "Lines on the shown channel today, since the start");
    // The file's name is the field that gives way when the window is narrow (its tip names
    // the whole path).
    m_file = AddField<CStatusField>(bar, "fileLabel",
                                    "The shown channel's current log file and its size");
    m_free = AddField(bar, "freeLabel", "Free space on the disk of the logs");
    m_dropped = AddField(bar, "droppedLabel", "Datagrams the system dropped since the start");
    // A message of the status bar (where a jump to the next error went) needs the room of the
    // two widest figures while it shows.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        m_today->setVisible(message.isEmpty());
        m_file->setVisible(message.isEmpty());
    });

    view->Pages().SetFlushObserver([this](int page, size_t taken) { OnPageFlushed(page, taken); });
    connect(m_chart, &CRateChart::bucketClicked, this, &CGlance::JumpTo);
    if (m_tabs != nullptr) {
        connect(m_tabs, &QTabWidget::currentChanged, this, [this] { Refresh(); });
    }
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CGlance::Refresh);
    m_timer->start(kRefreshMs);
    Refresh();
}

void CGlance::UpdateShown() {
    const bool visible = m_frame->isVisible() && !m_frame->isMinimized();
    const int shown = visible ? m_view->Pages().GetCurrent() : -1;
    if (shown != m_unseen.GetShown() || shown >= 0) m_unseen.Show(shown);
}

void CGlance::OnPageFlushed(int page, size_t taken) {
    if (page < 0 || page >= static_cast<int>(m_channels.size())) return;
    Channel& channel = m_channels[static_cast<size_t>(page)];
    const std::vector<std::string>& held = m_view->Pages().GetPage(page)->Lines();
    // Lines the page emptied itself of within this turn are not there to look at.
    const size_t fresh = std::min(taken, held.size());
    const monitor::LevelCount levels = monitor::CountLevels(held, held.size() - fresh);
    const int64_t first = channel.appended + static_cast<int64_t>(taken - fresh);
    channel.appended += static_cast<int64_t>(taken);
    channel.rate.AddPageLines(std::time(nullptr), levels.warnings, levels.errors, first);
    // The lines themselves are counted from the manager's count (Refresh), which also holds
    // the lines of a flood that never reach the page.
    UpdateShown();
    m_unseen.Add(page, 0, levels.errors);
}

void CGlance::Refresh() {
    const std::time_t now = std::time(nullptr);
    const int day = LocalDay(now);
    UpdateShown();
    if (CMonitorCore* core = m_view->Core()) {
        CMsgManager& manager = core->GetManager();
        for (size_t i = 0; i < m_channels.size(); ++i) {
            Channel& channel = m_channels[i];
            const uint64_t count = manager.GetLineCount(static_cast<int>(i));
            const uint64_t fresh = count - channel.counted;
            channel.rate.AddLines(now, fresh);
            channel.today.Add(day, fresh);
            channel.counted = count;
            // The monitor's own start, stop and drop lines are not the user's to see.
            const uint64_t sent = manager.GetSentLineCount(static_cast<int>(i));
            if (sent > channel.sent) {
                m_unseen.Add(static_cast<int>(i), sent - channel.sent, 0);
                channel.sent = sent;
            }
        }
    }
    UpdateCaptions();
    UpdateStatus(now);
}

void CGlance::UpdateCaptions() {
    std::vector<std::string> captions;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        captions.push_back(m_channels[i].caption);
        if (m_tabs == nullptr || static_cast<int>(i) >= m_tabs->count()) continue;
        const int tab = static_cast<int>(i);
        const QString text = ToQt(m_unseen.Caption(m_channels[i].caption, tab));
        if (m_tabs->tabText(tab) != text) m_tabs->setTabText(tab, text);
        // An invalid colour gives the tab its default colour back.
        const QColor colour =
            m_unseen.GetUnseenErrors(tab) > 0 ? QColor::fromRgb(monitor::kErrorColour) : QColor();
        m_tabs->tabBar()->setTabTextColor(tab, colour);
        // With many channels the list stands in for the tab row: it tells the same.
        if (m_list != nullptr && tab < m_list->count()) {
            QListWidgetItem* item = m_list->item(tab);
            if (item->text() != text) item->setText(text);
            item->setForeground(colour.isValid() ? QBrush(colour) : QBrush());
        }
    }
    if (m_tray == nullptr) return;
    const QString tip = ToQt(m_unseen.TrayTip(captions));
    if (m_tray->toolTip() != tip) m_tray->setToolTip(tip);
    const bool error = m_unseen.AnyUnseenError();
    if (error != m_tray_error) {
        m_tray_error = error;
        m_tray->setIcon(error ? m_error_icon : m_icon);
    }
}

void CGlance::UpdateStatus(int64_t now) {
    const int current = m_view->Pages().GetCurrent();
    CMonitorCore* core = m_view->Core();
    if (current < 0 || current > static_cast<int>(m_channels.size()) || core == nullptr) return;
    std::error_code error;
    if (current == static_cast<int>(m_channels.size())) {
        // The All page: every channel's figures together; it has no file and no chart.
        uint64_t rate = 0;
        uint64_t today = 0;
        for (const Channel& channel : m_channels) {
            rate += channel.rate.LinesPerSecond(now);
            today += channel.today.Get(LocalDay(now));
        }
        m_rate->setText(ToQt(monitor::GroupDigits(rate) + " lines/s"));
        m_today->setText(ToQt(monitor::GroupDigits(today) + " lines today"));
        m_chart->SetBuckets({}, 0);
        m_file->SetParts("all channels", QString());
        m_file->setToolTip(QString());
    } else {
        const Channel& channel = m_channels[static_cast<size_t>(current)];
        m_rate->setText(ToQt(monitor::GroupDigits(channel.rate.LinesPerSecond(now)) + " lines/s"));
        m_today->setText(
            ToQt(monitor::GroupDigits(channel.today.Get(LocalDay(now))) + " lines today"));
        m_chart->SetBuckets(channel.rate.Window(now), channel.rate.Peak(now));

        const std::string path = core->GetManager().GetFiles().GetCurrentPath(current);
        const uintmax_t size = std::filesystem::file_size(path, error);
        const std::string name = std::filesystem::path(path).filename().string();
        m_file->SetParts(ToQt(name), ToQt(monitor::FormatBytes(error ? 0 : size)));
        m_file->setToolTip(ToQt(path));
    }

    if (now - m_space_checked >= kSpaceEverySeconds || m_free->text().isEmpty()) {
        m_space_checked = now;
        const std::filesystem::space_info space = std::filesystem::space(m_log_root, error);
        if (!error) {
            m_free->setText(ToQt(monitor::FormatBytes(space.available) + " free"));
            SetWarning(m_free, monitor::IsLowSpace(space.available, space.capacity));
        }
    }
    const uint64_t dropped = core->GetReceiver().GetDroppedCount();
    m_dropped->setText(ToQt(monitor::GroupDigits(dropped) + " dropped"));
    SetWarning(m_dropped, dropped > 0);
}

void CGlance::JumpTo(const monitor::RateBucket& bucket) {
    const int current = m_view->Pages().GetCurrent();
    // The chart is a channel's: the merged page has none.
    if (current < 0 || current >= static_cast<int>(m_channels.size())) return;
    CDialogListBox* page = m_view->Pages().GetPage(current);
    if (page == nullptr || bucket.first_line < 0) return;
    const Channel& channel = m_channels[static_cast<size_t>(current)];
    // The page holds the last Lines().size() of the lines ever appended to it.
    const int64_t oldest = channel.appended - static_cast<int64_t>(page->Lines().size());
    const int64_t index = bucket.first_line - oldest;
    // A filter shows other rows than the lines held: no jump then.
    if (index < 0 || index >= page->LineCount() ||
        page->LineCount() != static_cast<int>(page->Lines().size())) {
        return;
    }
    // The jump must not be scrolled away by the lines that keep arriving.
    if (auto* auto_scroll = m_view->findChild<QCheckBox*>("autoScrollCheck")) {
        auto_scroll->setChecked(false);
    }
    m_view->Pages().SetAutoScroll(false);
    page->SetSelectedIndex(static_cast<int>(index));
}

// The monitor window under load, on Qt's offscreen platform with the real reception core.
//
//   burst   100,000 datagrams into one channel as fast as the sender can go. Every tick is run
//           the way the ticker runs it (a blocking queued call into the window thread, every
//           10 ms) and timed on the window thread. Prints the maximum and the 99th percentile
//           against the median of idle ticks measured first, and checks that the lines appear
//           on the page in the order they were sent.
//   memory  20 channels, every page holding 10,001 lines of 100 characters, then also 10,001
//           more waiting on every page: peak resident memory against the resident memory
//           before the lines.
//   idle    the whole window with its workers and no traffic for a few seconds: CPU time of
//           the process per wall time.
//   filter  one page holding 10,001 lines, 10 highlight rules set: the time from typing a
//           filter (text, regular expression, hide matching, clearing it) until the page has
//           repainted with the result, against a repaint of the unchanged page.
//   memory-long
//           20 channels, every page given 400 lines of 65,507 bytes (the longest datagram),
//           then 50 more waiting: peak resident memory (target < 512 MiB).
//   filter-flood
//           30,000 lines of thirty "a" and a "!" at 10,000 per second while the shown page
//           filters with the backtracking (a+)+$: how far the log file falls behind the lines
//           (target < 250 ms) and the ticks (target < 10 ms); references: no filter (the
//           file's own delay), and the filter tested on the window thread, for 50 lines.
//   read-burst
//           100,000 datagrams into the shown page with Auto Scroll off and a line selected:
//           the ticks, whether the selection and the first line in view stay, and the
//           waiting lines (bounded in lines and bytes).
//   search  Find Next with every hit highlighted on a page of 10,001 lines (target < 20 ms).
//   burst-all
//           100,000 datagrams spread over 20 channels (channel i % 20 for datagram i), timed as
//           in burst, with the "All" page after the channels' pages (every channel's lines in
//           the order they arrive) flushed in each refresh pass like the others: the ticks
//           (target: max < 10 ms), and whether the All page shows the lines in the order sent,
//           each marked with the channel it was sent to.
//   memory-all
//           memory with the All page also holding 10,001 lines and as many waiting: the resident
//           memory the All page adds, beside what the 20 channels' pages take, in the same run.
//   burst-marked, memory-marked
//           burst and memory with 10 highlight rules and a line filter set on every page.
//   glance-burst
//           100,000 datagrams of a service's lines (errors and warnings among them), half into
//           the shown channel and half into a hidden one, with the unseen counts, the status
//           bar, the rate chart and the scroll bar's marks updating: the ticks as in burst
//           (target: max < 10 ms) and the glance's own refreshes, against idle ticks.
//   glance-intake
//           300,000 lines per second for 3 s into the shown channel, in rounds with the counts,
//           chart and marks on and off (off: no glance and plain scroll bars, a switch of this
//           benchmark only): the lines in the log file against the lines sent (target: none
//           lost), and the processor time of the monitor's threads with them on against off
//           (target: at most 2 % more).
//   jump    Next Error on a full page (10,001 lines, the only error on the first row, the view
//           at the end): the time until the error line is selected and repainted, with the
//           lines' levels not yet known (the first jump after the page filled) and known
//           (target < 16 ms), against a repaint of the unchanged page.
//   grep-flood
//           searches of 2 GiB of log files (205 files of 10 MiB in the shown channel's folder,
//           made once beside this program in window-bench-grep/ and kept) through the Grep
//           dialog, while another channel takes 100,000 stamped lines per second as datagrams
//           and the ticks are timed as in burst. Prints the lines sent against the lines in
//           that channel's log file, the tick maximum and 99th percentile during the searches
//           against idle ticks and against the flood without a search, and the searches' wall
//           time and throughput against the grep engine alone on the same files: without the
//           flood (also in processor time) and, on a thread of its own, during it.
//   grep-cancel
//           the same search, cancelled with the dialog's Cancel button once it shows, at
//           several points of the search: the time from the click until the search has ended
//           and the dialog's controls are enabled again; the result file must stay untouched.
//   options the time from opening the Options dialog (this machine's fonts) until it has been
//           shown, laid out and painted, the first opening and the later ones, against the
//           About box opened the same way.
//   font    20 pages holding 10,001 lines each: a font size change from 10 to 12 as OK of the
//           Options dialog makes it (settings record and file, then every page's font), until
//           every page has been shown and repainted, against showing and repainting the
//           unchanged pages.
//   scheme  20 pages holding 10,001 lines each, a warning and an error in every three lines:
//           the desktop's colour scheme switched between dark and light through the portal's
//           signal, until every page has been repainted in the new colours (the shown one on
//           screen, each page's whole list into an image; target < 100 ms), against the same
//           repaint of the unchanged pages.
//
// Usage: window_bench
// [burst|burst-marked|burst-all|memory-all|filter|options|font|grep-flood|grep-cancel|memory|
// memory-marked|memory-long|filter-flood|read-burst|search|idle|glance-burst|glance-intake|jump|
// scheme]...
// (all without arguments, in that order). Memory reports the process's peak: run a memory part
// alone for its own figure; options counts the first opening of the process as cold: run it alone
// (or first) for that figure. The grep files (history, conditions, result) and highlight rules
// live in a temporary folder, not the user's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/grep/grep.h"
#include "monitor/monitor_core.h"
#include "monitor/window/about_dialog.h"
#include "monitor/window/dialog_grep.h"
#include "monitor/window/dialog_list_box.h"
#include "monitor/window/dialog_options.h"
#include "monitor/window/filter_bar.h"
#include "monitor/window/glance.h"
#include "monitor/window/logvane_view.h"
#include "monitor/window/main_frame.h"
#include "monitor/window/marked_scroll_bar.h"
#include "monitor/window/page_model.h"
#include "monitor/window_logic/line_marker.h"
#include "settings/setting.h"
#include "storage/log_file.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"
#include "utility/colour_scheme.h"
#include "utility/file_util.h"
#include "utility/window/colour_scheme_watcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// A UDP socket that sends datagrams to a port of the loopback address.
class DatagramSender {
public:
    explicit DatagramSender(int port) : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        m_address.sin_family = AF_INET;
        m_address.sin_port = htons(static_cast<uint16_t>(port));
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~DatagramSender() { ::close(m_fd); }
    DatagramSender(const DatagramSender&) = delete;
    DatagramSender& operator=(const DatagramSender&) = delete;

    void Send(const char* text, int length) const {
        ::sendto(m_fd, text, static_cast<size_t>(length), 0,
                 reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address);
    }

private:
    int m_fd;
    sockaddr_in m_address{};
};

long ReadStatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
    }
    return -1;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

double Max(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the calling thread in milliseconds: the work itself, also on a machine
// where other processes take turns with this one.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

CSetting& BenchSettings(const std::string& root, int port, int channels) {
    CSetting& s = GetSetting();
    SetDefaultSettings(s);
    s.LogRoot = root;
    s.UdpPort = port;
    s.LogMax = channels;
    for (int i = 1; i < channels; ++i) {
        auto& log = s.Log[static_cast<size_t>(i)];
        log.Caption = "Channel " + std::to_string(i);
        log.DirName = "CH" + std::to_string(i);
        log.Prefix = std::string(1, static_cast<char>('a' + i)) + "Z";
    }
    return s;
}

// Runs the event loop for `ms` milliseconds (sleeping while there is nothing to do).
void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main window with `channels` channels (no worker started), shown at 1000 x 800.
struct ShownFrame {
    explicit ShownFrame(int channels) {
        frame.View()->CreateChannels(BenchSettings(dir.Path(), 1, channels));
        frame.resize(1000, 800);
        frame.show();
    }
    testsupport::TempDir dir;
    CMainFrame frame{/*use_tray=*/false};
};

// Runs the view's tick every 10 ms from its own thread, as the ticker does, and times the
// work on the window thread.
class TimedTicker {
public:
    explicit TimedTicker(CLogvaneView& view, std::function<void()> after = {})
        : m_view(view), m_after(std::move(after)) {
        m_thread = std::thread([this] {
            while (m_run.load()) {
                QMetaObject::invokeMethod(
                    &m_view,
                    [this] {
                        // The work of CLogvaneView::OnTick, in two timed halves.
                        const auto t0 = Clock::now();
                        const double c0 = ThreadCpuMs();
                        m_view.Pages().TickPages();
                        const auto t1 = Clock::now();
                        m_view.Core()->OnTick();
                        const auto t2 = Clock::now();
                        m_page_ms.push_back(Ms(t1 - t0));
                        m_file_ms.push_back(Ms(t2 - t1));
                        m_times_ms.push_back(Ms(t2 - t0));
                        m_cpu_ms.push_back(ThreadCpuMs() - c0);
                        if (m_after) m_after();
                    },
                    Qt::BlockingQueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // Stops the thread; the window thread must keep processing events meanwhile.
    void Stop() {
        m_run = false;
        Pump(50);  // the thread finishes its last call and sleep meanwhile
        m_thread.join();
    }
    std::vector<double> Take() {
        m_page_ms.clear();
        m_file_ms.clear();
        m_cpu_ms.clear();
        return std::exchange(m_times_ms, {});
    }
    std::vector<double> PageTimes() const { return m_page_ms; }
    // The page work of the last tick: wall and processor time (window thread, in `after`).
    double LastPageMs() const { return m_page_ms.empty() ? 0 : m_page_ms.back(); }
    double LastCpuMs() const { return m_cpu_ms.empty() ? 0 : m_cpu_ms.back(); }
    std::vector<double> FileTimes() const { return m_file_ms; }
    // The window thread's processor time of each tick: the work, without the time the thread
    // waited for a core.
    std::vector<double> CpuTimes() const { return m_cpu_ms; }

private:
    CLogvaneView& m_view;
    std::function<void()> m_after;
    std::atomic<bool> m_run{true};
    static double Ms(Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }
    std::vector<double> m_times_ms;  // window thread only
    std::vector<double> m_page_ms;
    std::vector<double> m_file_ms;
    std::vector<double> m_cpu_ms;
    std::thread m_thread;
};

// Ten highlight rules of the kinds users write, none of which matches the benchmark's lines,
// so that every rule is tried on every line painted.
monitor::HighlightSettings TenRules() {
    monitor::HighlightSettings settings;
    const std::pair<const char*, bool> rules[] = {
        {"timeout", false},
        {"refused", false},
        {"user=\\w+ logged (in|out)", true},
        {"disk \\d+%", true},
        {"GET /api/\\S+ 5\\d\\d", true},
        {"checksum", false},
        {"worker \\d+ (died|restarted)", true},
        {"retry \\d+ of \\d+", true},
        {"cache miss", false},
        {"(?i)deadlock|livelock", true},
    };
    uint32_t colour = 0x268bd2;
    for (const auto& [text, regex] : rules) {
        settings.rules.push_back({{text, regex, false}, colour});
        colour = (colour * 7 + 0x1234) & 0xffffff;
    }
    return settings;
}

// Writes the text of line `n` of a service's log (levels among them) to `out`: its length.
int ServiceText(char* out, size_t room, size_t n) {
    static const char* const kKinds[] = {"INFO request %zu served in 12 ms from cache node 4",
                                         "DEBUG worker %zu polled the queue, nothing to do",
                                         "WARN slow response for request %zu (812 ms)",
                                         "ERROR connection %zu to db-2 refused by peer",
                                         "INFO worker %zu started with 16 threads"};
    return std::snprintf(out, room, kKinds[n % std::size(kKinds)], n);
}

// Sets a filter in the page's filter bar as a user would type it.
void TypeFilter(CDialogListBox* page, const char* text, bool regex, bool hide) {
    CFilterBar* bar = page->FilterBar();
    bar->findChild<QCheckBox*>("filterRegexCheck")->setChecked(regex);
    bar->findChild<QCheckBox*>("filterHideCheck")->setChecked(hide);
    bar->findChild<QLineEdit*>("filterEdit")->setText(text);
}

int Burst(bool marked) {
    const char* name = marked ? "burst-marked" : "burst";
    constexpr int kLines = 100000;
    testsupport::TempDir dir;
    const int port = testsupport::FreePort();
    CLogvaneView view;
    view.CreateChannels(BenchSettings(dir.Path(), port, 1));
    view.resize(1000, 800);
    view.show();
    CMonitorCore& core = *view.Core();
    core.StartReceiver([] {});
    core.WaitForEndpoint();
    core.WriteStartLine();
    CDialogListBox* page = view.Pages().GetPage(0);
    if (marked) {
        if (view.SetHighlightSettings(TenRules())) return 1;
        // Shows the lines whose number ends in 1, 3, 5 or 7: 40% of them.
        TypeFilter(page, "burst \\d*[1357]$", true, false);
    }

    // Lines must appear in the order sent: after every tick, the rows added since the last
    // one continue the sequence (a list that emptied itself continues it from its first row).
    long last_seen = -1;
    size_t seen_rows = 0;
    long out_of_order = 0;
    long shown = 0;
    auto check = [&] {
        const auto& lines = page->Lines();
        if (lines.size() < seen_rows) seen_rows = 0;
        for (size_t i = seen_rows; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.rfind("burst ", 0) != 0) continue;
            const long n = std::atol(line.c_str() + 6);
            if (n <= last_seen) ++out_of_order;
            last_seen = n;
            ++shown;
        }
        seen_rows = lines.size();
    };
    TimedTicker ticker(view, check);
    Pump(1000);
    const std::vector<double> idle = ticker.Take();

    std::atomic<bool> sent{false};
    std::thread sender([&] {
        const DatagramSender out(port);
        char text[64];
        for (int i = 0; i < kLines; ++i) {
            out.Send(text, std::snprintf(text, sizeof text, "burst %06d", i));
        }
        sent = true;
    });
    const auto t0 = Clock::now();
    while (!sent.load()) Pump(10);
    const double send_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // Until the page has shown the last line received and nothing waits any more.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && (page->Pending().GetCount() > 0 || last_seen < kLines - 1)) {
        Pump(20);
        if (core.GetReceiver().GetReceivedCount() < static_cast<uint32_t>(kLines) &&
            page->Pending().GetCount() == 0 && timer.elapsed() > 5000) {
            break;  // some datagrams were lost by the kernel; nothing more will come
        }
    }
    const double drain_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    sender.join();
    ticker.Stop();
    const std::vector<double> page_ms = ticker.PageTimes();
    const std::vector<double> file_ms = ticker.FileTimes();
    const std::vector<double> busy = ticker.Take();
    core.RequestStop();
    Pump(100);
    core.StopReceiver();

    const double idle_median = Percentile(idle, 0.5);
    const double busy_max = busy.empty() ? 0 : *std::max_element(busy.begin(), busy.end());
    const double busy_p99 = Percentile(busy, 0.99);
    std::printf("%s: %d datagrams sent in %.0f ms, %u received, shown and drained in %.0f ms\n",
                name, kLines, send_ms, core.GetReceiver().GetReceivedCount(), drain_ms);
    std::printf(
        "%s: %zu ticks; tick handling on the window thread: max %.3f ms, p99 %.3f ms, "
        "median %.3f ms (target: max < 10 ms)\n",
        name, busy.size(), busy_max, busy_p99, Percentile(busy, 0.5));
    std::printf(
        "%s: of which pages (TickPages): max %.3f ms, p99 %.3f ms; log files "
        "(OnTick of the core): max %.3f ms, p99 %.3f ms\n",
        name, *std::max_element(page_ms.begin(), page_ms.end()), Percentile(page_ms, 0.99),
        *std::max_element(file_ms.begin(), file_ms.end()), Percentile(file_ms, 0.99));
    std::printf("%s: reference, idle tick median %.4f ms: max is %.0fx, p99 %.0fx of it\n", name,
                idle_median, busy_max / std::max(idle_median, 1e-6),
                busy_p99 / std::max(idle_median, 1e-6));
    std::printf(
        "%s: lines shown %ld (waiting lines beyond 10,001 are dropped from the "
        "display), last %ld, out of order %ld\n",
        name, shown, last_seen, out_of_order);
    return out_of_order == 0 && busy_max < 10.0 ? 0 : 1;
}

// 100,000 datagrams over 20 channels, in turn; the All page must show them in the order sent,
// each with the channel it went to.
int BurstAll() {
    const char* name = "burst-all";
    constexpr int kLines = 100000;
    constexpr int kChannels = 20;
    testsupport::TempDir dir;
    const int port = testsupport::FreePort();
    CLogvaneView view;
    const CSetting& settings = BenchSettings(dir.Path(), port, kChannels);
    view.CreateChannels(settings);
    view.resize(1000, 800);
    view.show();
    CMonitorCore& core = *view.Core();
    core.StartReceiver([] {});
    core.WaitForEndpoint();
    core.WriteStartLine();
    CDialogListBox* all = view.Pages().GetPage(view.Pages().GetCount());
    if (all == nullptr) {
        std::printf("%s: no All page\n", name);
        return 1;
    }
    view.Pages().SelectPage(view.Pages().GetCount());
    QAbstractItemModel* model = all->List()->model();

    long last_seen = -1;
    size_t seen_rows = 0;
    long out_of_order = 0;
    long wrong_channel = 0;
    long shown = 0;
    // Which page each tick flushed, to tell the All page's ticks from the channels'.
    int flushed = -1;
    view.Pages().SetFlushObserver([&flushed](int page, size_t) { flushed = page; });
    TimedTicker* timed = nullptr;
    double all_max = 0, all_cpu_max = 0, channel_max = 0, channel_cpu_max = 0;
    auto check = [&] {
        if (flushed >= 0 && timed != nullptr) {
            const bool merged = flushed == kChannels;
            double& wall = merged ? all_max : channel_max;
            double& cpu = merged ? all_cpu_max : channel_cpu_max;
            wall = std::max(wall, timed->LastPageMs());
            cpu = std::max(cpu, timed->LastCpuMs());
        }
        flushed = -1;
        const auto& lines = all->Lines();
        if (lines.size() < seen_rows) seen_rows = 0;
        for (size_t i = seen_rows; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.rfind("burst ", 0) != 0) continue;
            const long n = std::atol(line.c_str() + 6);
            if (n <= last_seen) ++out_of_order;
            last_seen = n;
            ++shown;
            const QVariant channel =
                model->index(static_cast<int>(i), 0).data(CPageModel::kChannelRole);
            if (!channel.isValid() || channel.toInt() != n % kChannels) ++wrong_channel;
        }
        seen_rows = lines.size();
    };
    TimedTicker ticker(view, check);
    Pump(1000);
    const std::vector<double> idle = ticker.Take();
    timed = &ticker;

    std::vector<std::string> markers(kChannels);
    for (int c = 1; c < kChannels; ++c) {
        markers[static_cast<size_t>(c)] = settings.Log[static_cast<size_t>(c)].Prefix + ",";
    }
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        const DatagramSender out(port);
        char text[64];
        for (int i = 0; i < kLines; ++i) {
            out.Send(text, std::snprintf(text, sizeof text, "%sburst %06d",
                                         markers[static_cast<size_t>(i % kChannels)].c_str(), i));
        }
        sent = true;
    });
    const auto t0 = Clock::now();
    while (!sent.load()) Pump(10);
    const double send_ms = MsSince(t0);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && (all->Pending().GetCount() > 0 || last_seen < kLines - 1)) {
        Pump(20);
        if (core.GetReceiver().GetReceivedCount() < static_cast<uint32_t>(kLines) &&
            all->Pending().GetCount() == 0 && timer.elapsed() > 5000) {
            break;  // some datagrams were lost by the kernel; nothing more will come
        }
    }
    const double drain_ms = MsSince(t0);
    sender.join();
    ticker.Stop();
    const std::vector<double> page_ms = ticker.PageTimes();
    const std::vector<double> cpu_ms = ticker.CpuTimes();
    const std::vector<double> busy = ticker.Take();
    timed = nullptr;
    core.RequestStop();
    Pump(100);
    core.StopReceiver();

    const double idle_median = Percentile(idle, 0.5);
    std::printf(
        "%s: %d datagrams over %d channels sent in %.0f ms, %u received, drained in %.0f ms\n",
        name, kLines, kChannels, send_ms, core.GetReceiver().GetReceivedCount(), drain_ms);
    std::printf(
        "%s: %zu ticks; tick handling on the window thread: max %.3f ms, p99 %.3f ms, "
        "median %.3f ms (target: max < 10 ms); of which pages: max %.3f ms\n",
        name, busy.size(), Max(busy), Percentile(busy, 0.99), Percentile(busy, 0.5), Max(page_ms));
    std::printf("%s: reference, idle tick median %.4f ms: max is %.0fx, p99 %.0fx of it\n", name,
                idle_median, Max(busy) / std::max(idle_median, 1e-6),
                Percentile(busy, 0.99) / std::max(idle_median, 1e-6));
    std::printf(
        "%s: window thread's processor time per tick: max %.3f ms, p99 %.3f ms (the work "
        "without the waits for a core on a loaded machine)\n",
        name, Max(cpu_ms), Percentile(cpu_ms, 0.99));
    std::printf(
        "%s: page work of the ticks that flushed the All page: max %.3f ms (processor %.3f ms); "
        "of those that flushed a channel's page: max %.3f ms (processor %.3f ms)\n",
        name, all_max, all_cpu_max, channel_max, channel_cpu_max);
    std::printf(
        "%s: All page: lines shown %ld (the page holds 10,001 at most and drops waiting lines "
        "beyond 10,001), last %ld, out of order %ld, wrong channel mark %ld\n",
        name, shown, last_seen, out_of_order, wrong_channel);
    return out_of_order == 0 && wrong_channel == 0 && Max(busy) < 10.0 ? 0 : 1;
}

// Puts `per_page` lines of 100 characters into the waiting lines of every page.
void AddPageLines(CViewContainer& pages, size_t per_page) {
    const std::string body(100 - 12, 'x');
    for (int c = 0; c < pages.GetCount(); ++c) {
        std::vector<std::string> lines;
        lines.reserve(per_page);
        char head[32];
        for (size_t i = 0; i < per_page; ++i) {
            std::snprintf(head, sizeof head, "%02d %08zu ", c, i);
            lines.push_back(head + body);
        }
        pages.GetPage(c)->Pending().AddBatch(lines);
    }
}

// Moves every page's waiting lines into it and shows every page in turn, so that each list
// is laid out and painted at least once.
void ShowFullPages(CViewContainer& pages) {
    for (int c = 0; c < pages.GetCount(); ++c) {
        CDialogListBox* page = pages.GetPage(c);
        while (page->FlushPending(true) > 0) {
        }
        pages.SelectPage(c);
        Pump(20);
    }
}

// Puts `count` lines of 100 characters, spread over the channels, into the All page's waiting
// lines, each with its channel's tag as the message manager hands them over.
void AddMergedLines(CViewContainer& pages, size_t count) {
    const std::string body(100 - 12, 'x');
    std::vector<std::string> lines;
    lines.reserve(count);
    char head[32];
    for (size_t i = 0; i < count; ++i) {
        const int channel = static_cast<int>(i % static_cast<size_t>(pages.GetCount()));
        std::snprintf(head, sizeof head, "%02d %08zu ", channel, i);
        lines.push_back(head + body + static_cast<char>(channel));
    }
    pages.GetPage(pages.GetCount())->Pending().AddBatch(lines);
}

// The memory the All page adds to 20 full channel pages: each measured in the same run, the
// channels' pages filled (and as many lines waiting) first, then the All page likewise.
int MemoryAll() {
    constexpr int kChannels = 20;
    constexpr size_t kPerPage = 10001;
    ShownFrame shown(kChannels);
    CViewContainer& pages = shown.frame.View()->Pages();
    CDialogListBox* all = pages.GetPage(pages.GetCount());
    if (all == nullptr) return 1;
    Pump(200);
    const long before = ReadStatusKiB("VmRSS:");
    AddPageLines(pages, kPerPage);
    ShowFullPages(pages);
    AddPageLines(pages, kPerPage);
    Pump(100);
    const long channels = ReadStatusKiB("VmRSS:");
    AddMergedLines(pages, kPerPage);
    while (all->FlushPending(true) > 0) {
    }
    pages.SelectPage(kChannels);
    Pump(20);
    AddMergedLines(pages, kPerPage);
    Pump(100);
    const long with_all = ReadStatusKiB("VmRSS:");
    std::printf(
        "memory-all: %d channel pages x %zu lines of 100 characters and as many waiting; "
        "then the All page likewise (%d rows)\n",
        kChannels, kPerPage, all->LineCount());
    std::printf(
        "memory-all: RSS before %.1f MiB, with the channels' pages %.1f MiB (+%.1f MiB), with "
        "the All page %.1f MiB: the All page adds %.1f MiB, %.3fx what one channel's page takes "
        "(%.1f MiB), %.1f%% of the channels' pages\n",
        before / 1024.0, channels / 1024.0, (channels - before) / 1024.0, with_all / 1024.0,
        (with_all - channels) / 1024.0,
        static_cast<double>(with_all - channels) / ((channels - before) / double(kChannels)),
        (channels - before) / 1024.0 / kChannels,
        100.0 * static_cast<double>(with_all - channels) / static_cast<double>(channels - before));
    return 0;
}

int Memory(bool marked) {
    const char* name = marked ? "memory-marked" : "memory";
    constexpr int kChannels = 20;
    constexpr size_t kPerPage = 10001;
    ShownFrame shown(kChannels);
    CMainFrame& frame = shown.frame;
    if (marked) {
        if (frame.View()->SetHighlightSettings(TenRules())) return 1;
        // Every page shows the lines whose number holds a 5 (about a third of them).
        for (int c = 0; c < kChannels; ++c) {
            TypeFilter(frame.View()->Pages().GetPage(c), " \\d*5", true, false);
        }
    }
    Pump(200);
    const long before = ReadStatusKiB("VmRSS:");
    AddPageLines(frame.View()->Pages(), kPerPage);
    ShowFullPages(frame.View()->Pages());
    const long full = ReadStatusKiB("VmRSS:");
    AddPageLines(frame.View()->Pages(), kPerPage);  // and as many waiting again on every page
    Pump(100);
    const long peak = ReadStatusKiB("VmHWM:");
    long rows = 0;
    for (int c = 0; c < kChannels; ++c) rows += frame.View()->Pages().GetPage(c)->LineCount();
    std::printf("%s: %d pages x %zu lines of 100 characters (%ld rows shown)\n", name, kChannels,
                kPerPage, rows);
    std::printf(
        "%s: RSS before %.1f MiB, pages full %.1f MiB, plus as many waiting: "
        "peak %.1f MiB (target < 150 MiB); the lines added %.1f MiB, %.2fx the "
        "%.1f MiB before\n",
        name, before / 1024.0, full / 1024.0, peak / 1024.0, (peak - before) / 1024.0,
        static_cast<double>(peak) / before, before / 1024.0);
    return peak < 150 * 1024 ? 0 : 1;
}

// Every page full of the longest lines a datagram carries (65,507 bytes), and as many waiting
// again on every page: the worst case of the pages' memory.
int MemoryLong() {
    constexpr int kChannels = 20;
    constexpr int kPerPage = 400;  // beyond what a page holds or keeps waiting
    constexpr int kChunk = 50;
    ShownFrame shown(kChannels);
    CViewContainer& pages = shown.frame.View()->Pages();
    Pump(200);
    const long before = ReadStatusKiB("VmRSS:");
    const std::string body(65507 - 12, 'x');
    int n = 0;
    auto add = [&] {
        for (int c = 0; c < kChannels; ++c) {
            std::vector<std::string> lines;
            char head[32];
            for (int i = 0; i < kChunk; ++i) {
                std::snprintf(head, sizeof head, "%02d %08d ", c, n + i);
                lines.push_back(head + body);
            }
            pages.GetPage(c)->Pending().AddBatch(lines);
        }
        n += kChunk;
    };
    // In chunks the waiting lines can hold, so that every page fills up to its own bound.
    for (int round = 0; round < kPerPage / kChunk; ++round) {
        add();
        ShowFullPages(pages);
    }
    add();
    Pump(100);
    const long peak = ReadStatusKiB("VmHWM:");
    long rows = 0;
    size_t waiting = 0;
    for (int c = 0; c < kChannels; ++c) {
        rows += pages.GetPage(c)->LineCount();
        waiting += pages.GetPage(c)->Pending().GetCount();
    }
    std::printf(
        "memory-long: %d pages given %d lines of 65,507 bytes each, then %d more waiting: "
        "%ld rows shown, %zu waiting\n",
        kChannels, kPerPage, kChunk, rows, waiting);
    std::printf(
        "memory-long: RSS before %.1f MiB, peak %.1f MiB (target < 512 MiB), %.2fx the "
        "RSS before\n",
        before / 1024.0, peak / 1024.0, static_cast<double>(peak) / before);
    return peak < 512 * 1024 ? 0 : 1;
}

// The number after the last `tag` in the log file's last complete line, read from the
// file's tail; -1 when there is none yet.
long LastNumberInFile(const std::string& path, const char* tag) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return -1;
    const std::streamoff size = in.tellg();
    const std::streamoff from = std::max<std::streamoff>(0, size - 400);
    std::string tail(static_cast<size_t>(size - from), '\0');
    in.seekg(from);
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    const size_t end = tail.rfind("\r\n");
    if (end == std::string::npos) return -1;
    const size_t at = tail.rfind(tag, end);
    if (at == std::string::npos) return -1;
    return std::atol(tail.c_str() + at + std::strlen(tag));
}

// Lines of thirty "a" and a "!" at 10,000 per second into the shown page, whose filter is
// the backtracking (a+)+$ with Regex ticked: the time from sending a line until the log file
// holds it, and the ticks. Reference: the same with the filter tested on the window thread
// (as before the filter had a thread of its own), for a short burst only.
int FilterFlood() {
    struct Result {
        double max_tick = 0, p99_tick = 0, max_lag = 0, max_cpu = 0, max_page = 0;
        long sent = 0, in_file = -1;
        QString status;
    };
    // `filter` false: no filter, the file's own delay (it is written every 250 ms).
    auto run = [](bool filter, bool on_window_thread, int lines) {
        testsupport::TempDir dir;
        const int port = testsupport::FreePort();
        CLogvaneView view;
        view.CreateChannels(BenchSettings(dir.Path(), port, 1));
        view.resize(1000, 800);
        view.show();
        CMonitorCore& core = *view.Core();
        core.StartReceiver([] {});
        core.WaitForEndpoint();
        core.WriteStartLine();
        CDialogListBox* page = view.Pages().GetPage(0);
        if (on_window_thread) page->SetFilterWait(-1);
        if (filter) TypeFilter(page, "(a+)+$", true, false);
        const std::string path = core.GetManager().GetFiles().GetCurrentPath(0);
        TimedTicker ticker(view);
        Pump(300);
        ticker.Take();
        std::vector<Clock::time_point> sent_at(static_cast<size_t>(lines));
        std::atomic<long> sent{0};
        std::atomic<bool> done{false};
        std::thread sender([&] {
            const DatagramSender out(port);
            char text[64];
            const auto t0 = Clock::now();
            for (int i = 0; i < lines; ++i) {
                std::this_thread::sleep_until(t0 + std::chrono::microseconds(100 * i));
                sent_at[static_cast<size_t>(i)] = Clock::now();
                sent = i + 1;
                out.Send(text, std::snprintf(text, sizeof text,
                                             "ff%06d aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", i));
            }
            done = true;
        });
        Result result;
        std::thread watcher([&] {
            // Polls the file's tail: how long ago the newest line in it was sent.
            long last = -1;
            const auto give_up = Clock::now() + std::chrono::seconds(120);
            while (!(done.load() && last >= sent.load() - 1) && Clock::now() < give_up) {
                const long n = LastNumberInFile(path, "ff");
                const auto now = Clock::now();
                // The oldest line sent that the file does not hold yet: its age is the lag.
                const long waiting = n + 1;
                if (waiting < sent.load()) {
                    result.max_lag =
                        std::max(result.max_lag, std::chrono::duration<double, std::milli>(
                                                     now - sent_at[static_cast<size_t>(waiting)])
                                                     .count());
                }
                last = n;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            result.in_file = last;
        });
        while (!done.load()) Pump(20);
        sender.join();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 130000) {
            Pump(50);
            if (LastNumberInFile(path, "ff") >= lines - 1) break;
        }
        Pump(300);
        watcher.join();
        ticker.Stop();
        result.max_cpu = Max(ticker.CpuTimes());
        result.max_page = Max(ticker.PageTimes());
        const std::vector<double> ticks = ticker.Take();
        result.max_tick = Max(ticks);
        result.p99_tick = Percentile(ticks, 0.99);
        result.sent = sent.load();
        result.status = page->FilterBar()->findChild<QLabel*>("filterStatusLabel")->text();
        core.RequestStop();
        Pump(100);
        core.StopReceiver();
        return result;
    };
    const Result plain = run(false, false, 30000);
    std::printf(
        "filter-flood: reference, no filter: file behind the lines by at most %.0f ms (it is "
        "written every 250 ms), ticks max %.2f ms\n",
        plain.max_lag, plain.max_tick);
    const Result flood = run(true, false, 30000);
    std::printf(
        "filter-flood: 30,000 lines at 10,000/s, filter (a+)+$ (Regex) on the shown page: "
        "file behind the lines by at most %.0f ms (target < 250 ms), %.0f ms more than without "
        "the filter; last line in the file %ld; ticks max %.2f ms, p99 %.2f ms (target: max < "
        "10 ms), of which pages max %.2f ms, window thread's processor time per tick max "
        "%.2f ms; page status \"%s\"\n",
        flood.max_lag, flood.max_lag - plain.max_lag, flood.in_file, flood.max_tick, flood.p99_tick,
        flood.max_page, flood.max_cpu, flood.status.toUtf8().constData());
    const Result before = run(true, true, 50);
    std::printf(
        "filter-flood: reference, the filter on the window thread (as before): 50 lines at "
        "10,000/s: file behind by at most %.0f ms, ticks max %.1f ms\n",
        before.max_lag, before.max_tick);
    return flood.max_lag < 250 && flood.max_tick < 10 && flood.in_file == 29999 ? 0 : 1;
}

// 100,000 datagrams into the shown page while its user reads it: Auto Scroll off, a line
// selected in the middle of a page of 200 lines. The ticks, whether the selection and the
// first line in view stayed, and what waits (bounded as the pages are).
int ReadingBurst() {
    constexpr int kLines = 100000;
    testsupport::TempDir dir;
    const int port = testsupport::FreePort();
    CLogvaneView view;
    view.CreateChannels(BenchSettings(dir.Path(), port, 1));
    view.resize(1000, 800);
    view.show();
    CMonitorCore& core = *view.Core();
    core.StartReceiver([] {});
    core.WaitForEndpoint();
    core.WriteStartLine();
    CDialogListBox* page = view.Pages().GetPage(0);
    for (int i = 0; i < 200; ++i) page->Pending().Add("before " + std::to_string(i));
    page->FlushPending(true);
    Pump(100);
    view.findChild<QCheckBox*>("autoScrollCheck")->click();  // the user reads: off
    page->SetSelectedIndex(120);
    page->List()->scrollTo(page->List()->model()->index(100, 0), QAbstractItemView::PositionAtTop);
    Pump(50);
    const std::vector<size_t> selected = page->GetSelectedRows();
    const int top = page->List()->indexAt(QPoint(5, 5)).row();
    TimedTicker ticker(view);
    // The reference: ticks of the same page with nothing arriving, on the machine as loaded now.
    Pump(1000);
    const std::vector<double> idle = ticker.Take();
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        const DatagramSender out(port);
        char text[64];
        for (int i = 0; i < kLines; ++i) {
            out.Send(text, std::snprintf(text, sizeof text, "burst %06d", i));
        }
        sent = true;
    });
    size_t most_waiting = 0, most_bytes = 0;
    while (!sent.load()) {
        Pump(10);
        most_waiting = std::max(most_waiting, page->Pending().GetCount());
        most_bytes = std::max(most_bytes, page->Pending().GetTextBytes());
    }
    sender.join();
    Pump(2000);
    ticker.Stop();
    const std::vector<double> tick_cpu = ticker.CpuTimes();
    const std::vector<double> ticks = ticker.Take();
    const bool kept =
        page->GetSelectedRows() == selected && page->List()->indexAt(QPoint(5, 5)).row() == top;
    const double idle_median = Percentile(idle, 0.5);
    std::printf(
        "read-burst: %d datagrams, %u received, Auto Scroll off and line 120 selected: %zu "
        "ticks, max %.3f ms, p99 %.3f ms (target: max < 10 ms), processor time max %.3f ms, p99 "
        "%.3f ms; idle ticks before: median "
        "%.3f ms, max %.3f ms (burst max / idle median %.1f); selection and first line in "
        "view unchanged: %s; rows %d; waiting at most %zu lines, %.1f MiB (bounds %zu lines, "
        "%.1f MiB); strip: \"%s\"\n",
        kLines, core.GetReceiver().GetReceivedCount(), ticks.size(), Max(ticks),
        Percentile(ticks, 0.99), Max(tick_cpu), Percentile(tick_cpu, 0.99), idle_median, Max(idle),
        idle_median > 0 ? Max(ticks) / idle_median : 0.0, kept ? "yes" : "NO", page->LineCount(),
        most_waiting, most_bytes / 1048576.0, monitor::kMaxPendingLines,
        monitor::kMaxPendingBytes / 1048576.0, page->NoticeText().toUtf8().constData());
    core.RequestStop();
    Pump(100);
    core.StopReceiver();
    return kept && Max(ticks) < 10.0 && most_waiting <= monitor::kMaxPendingLines ? 0 : 1;
}

// A search with every hit highlighted on a full page (10,001 lines, one in five a hit): the
// time from Find Next until the page has repainted with the hit selected.
int Search() {
    ShownFrame shown(1);
    CLogvaneView& view = *shown.frame.View();
    CDialogListBox* page = view.Pages().GetPage(0);
    char text[128];
    for (size_t i = 0; i < 10001; ++i) {
        ServiceText(text, sizeof text, i);
        page->Pending().Add(text);
    }
    ShowFullPages(view.Pages());
    view.findChild<QComboBox*>("searchCombo")->setEditText("refused");
    std::vector<double> ms;
    std::vector<double> cpu_ms;      // the work alone, on a machine shared with other processes
    std::vector<double> repaint_ms;  // the reference: a repaint of the page as it is
    std::vector<double> repaint_cpu_ms;
    for (int round = 0; round < 20; ++round) {
        // From the first line in view, nothing picked: as a user's first search.
        page->SelectLast();
        page->List()->scrollTo(page->List()->model()->index(round * 400, 0),
                               QAbstractItemView::PositionAtTop);
        Pump(20);
        QElapsedTimer timer;
        timer.start();
        const double r0 = ThreadCpuMs();
        page->List()->viewport()->repaint();
        repaint_ms.push_back(timer.nsecsElapsed() / 1e6);
        repaint_cpu_ms.push_back(ThreadCpuMs() - r0);
        timer.start();
        const double c0 = ThreadCpuMs();
        view.FindInPage(1);
        page->List()->viewport()->repaint();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        cpu_ms.push_back(ThreadCpuMs() - c0);
    }
    const QString status = view.findChild<QLabel*>("searchStatusLabel")->text();
    std::printf(
        "search: \"refused\" on a page of 10,001 lines (%s): until the hit is shown with "
        "every hit highlighted: median %.2f ms, max %.2f ms (target < 20 ms); the window "
        "thread's processor time median %.2f ms, max %.2f ms; a repaint of the unchanged page "
        "median %.2f ms, processor time %.2f ms (search / repaint: wall %.1f, processor "
        "%.1f)\n",
        status.toUtf8().constData(), Percentile(ms, 0.5), Max(ms), Percentile(cpu_ms, 0.5),
        Max(cpu_ms), Percentile(repaint_ms, 0.5), Percentile(repaint_cpu_ms, 0.5),
        Percentile(ms, 0.5) / std::max(Percentile(repaint_ms, 0.5), 1e-3),
        Percentile(cpu_ms, 0.5) / std::max(Percentile(repaint_cpu_ms, 0.5), 1e-3));
    return Max(ms) < 20.0 ? 0 : 1;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int Idle() {
    testsupport::TempDir dir;
    CMainFrame frame(/*use_tray=*/false);
    frame.Start(BenchSettings(dir.Path(), testsupport::FreePort(), 20));
    Pump(1000);  // start-up settles
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    auto threads = [] {
        std::string out;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            std::istringstream fields(line.substr(close + 2));
            std::string field;
            long utime = 0, stime = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 14) utime = std::atol(field.c_str());
                if (i == 15) stime = std::atol(field.c_str());
            }
            out += task.path().filename().string() + ":" + std::to_string(utime + stime) + " ";
        }
        return out;
    };
    const std::string threads0 = threads();
    Pump(15000);
    std::printf("idle: CPU ticks per thread before %s\nidle: after %s\n", threads0.c_str(),
                threads().c_str());
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    frame.RequestStop();
    while (!frame.IsClosed()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf(
        "idle: 20 channels, window shown, no traffic: %.3f s CPU in %.2f s = %.2f%% of "
        "one core (target < 1%%)\n",
        cpu, wall, 100.0 * cpu / wall);
    return cpu / wall < 0.01 ? 0 : 1;
}

int Filter() {
    constexpr size_t kLines = 10001;
    ShownFrame shown(1);
    CMainFrame& frame = shown.frame;
    if (frame.View()->SetHighlightSettings(TenRules())) return 1;
    CDialogListBox* page = frame.View()->Pages().GetPage(0);
    std::vector<std::string> lines;
    char text[160];
    for (size_t i = 0; i < kLines; ++i) {
        const auto stamp = static_cast<size_t>(
            std::snprintf(text, sizeof text, "[12:00:%02zu.%03zu]:", i / 1000 % 60, i % 1000));
        const int body = ServiceText(text + stamp, sizeof text - stamp, i);
        lines.emplace_back(text, stamp + static_cast<size_t>(body));
    }
    page->Pending().AddBatch(lines);
    while (page->FlushPending(true) > 0) {
    }
    Pump(200);
    QWidget* viewport = page->List()->viewport();
    auto repaint_ms = [&] {
        const auto t0 = Clock::now();
        viewport->repaint();
        return MsSince(t0);
    };
    std::vector<double> reference;
    for (int i = 0; i < 20; ++i) reference.push_back(repaint_ms());

    struct Case {
        const char* label;
        const char* text;
        bool regex;
        bool hide;
    };
    static const Case kCases[] = {
        {"text \"error\"", "error", false, false},
        {"regex \"worker \\d+ (started|polled)\"", "worker \\d+ (started|polled)", true, false},
        {"hide \"DEBUG\"", "DEBUG", false, true},
        {"hide regex \"ms\\)?$\"", "ms\\)?$", true, true},
    };
    double worst = 0;
    for (const Case& c : kCases) {
        std::vector<double> set_ms;
        std::vector<double> clear_ms;
        std::vector<double> cpu_ms;
        int rows = 0;
        for (int round = 0; round < 5; ++round) {
            auto t0 = Clock::now();
            double c0 = ThreadCpuMs();
            TypeFilter(page, c.text, c.regex, c.hide);
            QApplication::processEvents();
            viewport->repaint();
            set_ms.push_back(MsSince(t0));
            cpu_ms.push_back(ThreadCpuMs() - c0);
            rows = page->LineCount();
            t0 = Clock::now();
            c0 = ThreadCpuMs();
            TypeFilter(page, "", c.regex, c.hide);
            QApplication::processEvents();
            viewport->repaint();
            clear_ms.push_back(MsSince(t0));
            cpu_ms.push_back(ThreadCpuMs() - c0);
        }
        const double set_max = *std::max_element(set_ms.begin(), set_ms.end());
        const double clear_max = *std::max_element(clear_ms.begin(), clear_ms.end());
        worst = std::max({worst, set_max, clear_max});
        std::printf(
            "filter: %s on %zu lines -> %d rows: set max %.2f ms (median %.2f), cleared max "
            "%.2f ms (median %.2f) (target < 30 ms); window thread's processor time max "
            "%.2f ms\n",
            c.label, kLines, rows, set_max, Percentile(set_ms, 0.5), clear_max,
            Percentile(clear_ms, 0.5), *std::max_element(cpu_ms.begin(), cpu_ms.end()));
    }
    const double reference_median = Percentile(reference, 0.5);
    std::printf(
        "filter: reference, a repaint of the unchanged page with 10 rules: median %.2f ms; "
        "the slowest filter change is %.1fx of it\n",
        reference_median, worst / std::max(reference_median, 1e-6));
    return worst < 30.0 ? 0 : 1;
}

// Runs `action` on the modal dialog named `name` once its first paint has ended (queued behind
// the paint, inside the dialog's own event loop), for as long as the object lives: the dialog
// has then been shown, laid out and painted.
class OnFirstPaint : public QObject {
public:
    OnFirstPaint(const char* name, std::function<void(QDialog&)> action)
        : m_name(name), m_action(std::move(action)) {
        qApp->installEventFilter(this);
    }
    ~OnFirstPaint() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && watched->objectName() == m_name) {
            if (auto* dialog = qobject_cast<QDialog*>(watched)) {
                m_seen = true;
                QMetaObject::invokeMethod(
                    this, [this, dialog] { m_action(*dialog); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    QString m_name;
    std::function<void(QDialog&)> m_action;
    bool m_seen = false;
};

// The files the Grep parts search: 2 GiB of stamped service lines with CR LF ends in files of
// the split size, as one channel's folder holds them after a busy time. A few lines (one in
// every 16th file, at different depths) hold kNeedle.
constexpr int kCorpusFiles = 205;
constexpr const char* kNeedle = "checksum mismatch";

struct Corpus {
    std::string folder;
    uint64_t bytes = 0;
};

// Writes corpus file `index` with exactly `size` bytes.
bool WriteCorpusFile(const std::string& path, int index, uint64_t size) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    uint64_t needle_at = index % 16 == 5 ? (index % 7 + 1) * size / 8 : UINT64_MAX;
    size_t n = static_cast<size_t>(index) * 1'000'000;
    uint64_t ms = static_cast<uint64_t>(index) * 420'000;
    uint64_t written = 0;
    char line[256];
    while (written < size) {
        ms += 1 + n % 7;
        int length = std::snprintf(line, sizeof line,
                                   "[%02d:%02d:%02d.%03d]:", static_cast<int>(ms / 3'600'000 % 24),
                                   static_cast<int>(ms / 60'000 % 60),
                                   static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
        char* text = line + length;
        const size_t room = sizeof line - static_cast<size_t>(length);
        if (written >= needle_at) {
            length += std::snprintf(text, room, "ERROR %s in block %zu", kNeedle, n);
            needle_at = UINT64_MAX;
        } else {
            length += ServiceText(text, room, n);
        }
        ++n;
        // The last line is cut (or padded) so that the file has exactly `size` bytes; every
        // other one leaves room for a line of at least 16 bytes.
        if (written + static_cast<uint64_t>(length) + 2 + 16 > size) {
            const size_t last = static_cast<size_t>(size - written - 2);
            std::memset(line + length, '.', last > static_cast<size_t>(length) ? last - length : 0);
            length = static_cast<int>(last);
        }
        line[length++] = '\r';
        line[length++] = '\n';
        std::fwrite(line, 1, static_cast<size_t>(length), out);
        written += static_cast<uint64_t>(length);
    }
    const bool ok = !std::ferror(out);
    return std::fclose(out) == 0 && ok;
}

// The corpus beside this program, made once: files of the wrong size are written again.
Corpus PrepareCorpus() {
    namespace fs = std::filesystem;
    Corpus corpus;
    corpus.folder = UtilsLib::GetPathFolder(UtilsLib::GetModulePath()) + "/window-bench-grep";
    fs::create_directories(corpus.folder);
    const auto t0 = Clock::now();
    int made = 0;
    for (int i = 0; i < kCorpusFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/MA20240307-%03d.log", i + 1);
        const std::string path = corpus.folder + name;
        std::error_code ec;
        if (fs::file_size(path, ec) != LOG_SPLIT_SIZE) {
            if (!WriteCorpusFile(path, i, LOG_SPLIT_SIZE)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                std::exit(2);
            }
            ++made;
        }
        corpus.bytes += LOG_SPLIT_SIZE;
    }
    if (made > 0) {
        std::printf("grep: made %d of the %d files in %s in %.1f s\n", made, kCorpusFiles,
                    corpus.folder.c_str(), MsSince(t0) / 1000);
    }
    return corpus;
}

// The monitor's view for the Grep parts: the shown channel 0 has the corpus as its folder (a
// link to it), channel 1 ("bZ," lines) writes into a fresh folder. A search with hits starts
// /bin/true as the editor.
struct GrepRig {
    GrepRig() : corpus(PrepareCorpus()), port(testsupport::FreePort()) {
        CSetting& s = BenchSettings(logs.Path(), port, 2);
        s.Log[0].DirName = "GREP_LOG";
        s.Editor = "/bin/true";
        std::filesystem::create_directory_symlink(corpus.folder, logs / "GREP_LOG");
        view.CreateChannels(s);
        view.resize(1000, 800);
        view.show();
    }

    // Opens the Grep dialog as File > Grep does (on the shown channel's folder), runs `action`
    // on it once it has been painted, and closes it.
    void WithGrepDialog(const std::function<void(CDialogGrep&)>& action) {
        OnFirstPaint run("grepDialog", [&](QDialog& dialog) {
            action(static_cast<CDialogGrep&>(dialog));
            dialog.reject();
        });
        view.ShowGrep();
    }

    // Until the dialog's search has ended: the worker has reported and the controls are
    // enabled again.
    static void WaitForSearchEnd(CDialogGrep& dialog) {
        const QPushButton* find = dialog.findChild<QPushButton*>("findButton");
        while (dialog.IsSearching() || !find->isEnabled()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Types kNeedle and clicks Find.
    static void StartSearch(CDialogGrep& dialog) {
        dialog.findChild<QComboBox*>("searchCombo")->setEditText(kNeedle);
        dialog.findChild<QPushButton*>("findButton")->click();
    }

    // A whole search through the dialog: wall milliseconds from the click on Find.
    double DialogSearchMs() {
        double ms = 0;
        WithGrepDialog([&](CDialogGrep& dialog) {
            const auto t0 = Clock::now();
            StartSearch(dialog);
            WaitForSearchEnd(dialog);
            ms = MsSince(t0);
        });
        return ms;
    }

    Corpus corpus;
    testsupport::TempDir logs;
    int port;
    CLogvaneView view;
};

// The grep engine alone on the same folder, on a thread of its own while this thread serves
// its events (the ticks), as the dialog's search runs: wall milliseconds, or -1 when it found
// nothing.
double EngineSearchMs(const std::string& folder) {
    std::atomic<bool> done{false};
    double ms = 0;
    std::thread search([&] {
        CGrep engine;
        const auto t0 = Clock::now();
        const int result = engine.Grep(kNeedle, folder, "*.log");
        ms = result == 0 ? MsSince(t0) : -1;
        done = true;
    });
    while (!done.load()) Pump(5);
    search.join();
    return ms;
}

// Sends "<marker>flood NNNNNNN" + LF (a line the monitor stamps) at a steady rate from its own
// thread until Stop().
class Flood {
public:
    Flood(int port, std::string marker, int per_second) {
        m_thread = std::thread([this, port, marker = std::move(marker), per_second] {
            const DatagramSender out(port);
            const auto start = Clock::now();
            char text[64];
            while (m_run.load()) {
                const auto due = static_cast<long>(MsSince(start) * per_second / 1000);
                for (; m_sent < due; ++m_sent) {
                    out.Send(text, std::snprintf(text, sizeof text, "%sflood %07ld\n",
                                                 marker.c_str(), m_sent));
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            m_ms = MsSince(start);
        });
    }
    // Stops sending; the number of lines sent.
    long Stop() {
        m_run = false;
        m_thread.join();
        return m_sent;
    }
    double Ms() const { return m_ms; }  // after Stop

private:
    std::atomic<bool> m_run{true};
    long m_sent = 0;  // the sending thread's until Stop
    double m_ms = 0;
    std::thread m_thread;
};

// The flood's lines in the log files of `folder` (name order): how many, and how many of them
// continue the sequence 0, 1, 2 ... of the lines sent.
struct FloodLines {
    long lines = 0;
    long in_sequence = 0;
};
FloodLines ReadFloodLines(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    FloodLines found;
    long next = 0;
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("]:flood ");
            if (at == std::string::npos || line.back() != '\r') continue;
            ++found.lines;
            if (std::atol(line.c_str() + at + 8) == next) ++found.in_sequence;
            next = std::atol(line.c_str() + at + 8) + 1;
        }
    }
    return found;
}

int GrepFlood() {
    constexpr int kPerSecond = 100000;
    constexpr int kSearches = 5;
    GrepRig rig;
    const double gib = static_cast<double>(rig.corpus.bytes) / (1 << 30);
    // The references: the engine alone (its first run also brings the files into the page
    // cache), and the dialog without the flood.
    const double engine_first = EngineSearchMs(rig.logs / "GREP_LOG");
    // Wall times, and the processor time of the whole process per search (a copy of the files
    // or other extra work would show there, also on a busy machine).
    std::vector<double> engine_runs, quiet_runs, engine_cpu, quiet_cpu;
    for (int search = 0; search < kSearches; ++search) {
        double cpu0 = CpuSeconds();
        engine_runs.push_back(EngineSearchMs(rig.logs / "GREP_LOG"));
        engine_cpu.push_back((CpuSeconds() - cpu0) * 1000);
        cpu0 = CpuSeconds();
        quiet_runs.push_back(rig.DialogSearchMs());
        quiet_cpu.push_back((CpuSeconds() - cpu0) * 1000);
    }
    if (engine_first < 0 || *std::min_element(engine_runs.begin(), engine_runs.end()) < 0) {
        std::printf("grep-flood: the engine found nothing in %s\n", rig.corpus.folder.c_str());
        return 1;
    }
    const double engine_ms = Percentile(engine_runs, 0.5);
    const double quiet_ms = Percentile(quiet_runs, 0.5);

    CMonitorCore& core = *rig.view.Core();
    core.StartReceiver([] {});
    core.WaitForEndpoint();
    TimedTicker ticker(rig.view);
    Pump(1000);
    const std::vector<double> idle = ticker.Take();
    std::unique_ptr<Flood> flood;
    std::vector<double> flood_alone;
    std::vector<double> during, during_pages, during_files, during_cpu, flood_alone_cpu;
    std::vector<double> search_ms;
    std::vector<double> engine_flood_runs;
    double flood_cores = 0;  // processor time of the whole process per wall time, flood alone
    rig.WithGrepDialog([&](CDialogGrep& dialog) {
        flood = std::make_unique<Flood>(rig.port, "bZ,", kPerSecond);
        const double cpu0 = CpuSeconds();
        const auto t0 = Clock::now();
        Pump(1000);
        flood_cores = (CpuSeconds() - cpu0) * 1000 / MsSince(t0);
        flood_alone_cpu = ticker.CpuTimes();
        flood_alone = ticker.Take();
        for (int search = 0; search < kSearches; ++search) {
            engine_flood_runs.push_back(EngineSearchMs(rig.logs / "GREP_LOG"));
            Pump(200);  // the flood goes on between the searches
            ticker.Take();
            const auto start = Clock::now();
            GrepRig::StartSearch(dialog);
            GrepRig::WaitForSearchEnd(dialog);
            search_ms.push_back(MsSince(start));
            const std::vector<double> pages = ticker.PageTimes();
            const std::vector<double> files = ticker.FileTimes();
            const std::vector<double> cpu = ticker.CpuTimes();
            const std::vector<double> ticks = ticker.Take();
            during_cpu.insert(during_cpu.end(), cpu.begin(), cpu.end());
            during.insert(during.end(), ticks.begin(), ticks.end());
            during_pages.insert(during_pages.end(), pages.begin(), pages.end());
            during_files.insert(during_files.end(), files.begin(), files.end());
        }
    });
    const long sent = flood->Stop();
    // The last datagrams reach the core, then every line its file.
    QElapsedTimer waited;
    waited.start();
    uint32_t received = 0;
    while (waited.elapsed() < 5000 && (received = core.GetReceiver().GetReceivedCount()) < sent) {
        Pump(20);
    }
    Pump(100);
    ticker.Stop();
    core.RequestStop();
    Pump(100);
    core.StopReceiver();
    core.FlushEverything();
    const FloodLines written = ReadFloodLines(rig.logs / "CH1");

    const double idle_median = Percentile(idle, 0.5);
    std::printf(
        "grep-flood: %.2f GiB in %d files; the engine alone on a thread of its own (%d "
        "searches after a first of %.0f ms) median %.0f ms = %.2f GiB/s\n",
        gib, kCorpusFiles, kSearches, engine_first, engine_ms, gib / engine_ms * 1000);
    const double flood_search_ms = Percentile(search_ms, 0.5);
    const double engine_flood_ms = Percentile(engine_flood_runs, 0.5);
    std::printf(
        "grep-flood: through the dialog (%d searches each, medians): %.0f ms = %.2f GiB/s, "
        "%.2fx the engine's throughput; processor time per search %.0f ms, the engine's %.0f "
        "ms (%.2fx)\n",
        kSearches, quiet_ms, gib / quiet_ms * 1000, engine_ms / quiet_ms,
        Percentile(quiet_cpu, 0.5), Percentile(engine_cpu, 0.5),
        Percentile(quiet_cpu, 0.5) / std::max(Percentile(engine_cpu, 0.5), 1e-6));
    std::printf(
        "grep-flood: during the flood: through the dialog %.0f ms = %.2f GiB/s (slowest %.0f "
        "ms), the engine alone %.0f ms = %.2f GiB/s: the dialog's is %.2fx the engine's "
        "throughput\n",
        flood_search_ms, gib / flood_search_ms * 1000, Max(search_ms), engine_flood_ms,
        gib / engine_flood_ms * 1000, engine_flood_ms / flood_search_ms);
    std::printf(
        "grep-flood: flood of %d lines/s into channel 1: %ld sent in %.0f ms (%.0f/s), %u "
        "received, %ld in its log file, %ld of them in sequence, lost %ld; the flood alone "
        "(sender, receiver, ticks) takes %.2f of the %u cores\n",
        kPerSecond, sent, flood->Ms(), sent / flood->Ms() * 1000, received, written.lines,
        written.in_sequence, sent - written.lines, flood_cores,
        std::thread::hardware_concurrency());
    std::printf(
        "grep-flood: ticks during the searches (%zu): max %.3f ms, p99 %.3f ms, median %.3f "
        "ms (target: max < 10 ms); of which pages max %.3f ms, log files max %.3f ms; the "
        "window thread's processor time of a tick max %.3f ms\n",
        during.size(), Max(during), Percentile(during, 0.99), Percentile(during, 0.5),
        Max(during_pages), Max(during_files), Max(during_cpu));
    std::printf(
        "grep-flood: reference, ticks of the flood alone (%zu): max %.3f ms, p99 %.3f ms, "
        "processor time max %.3f ms\n",
        flood_alone.size(), Max(flood_alone), Percentile(flood_alone, 0.99), Max(flood_alone_cpu));
    std::printf(
        "grep-flood: reference, idle tick median %.4f ms: the search's max is %.0fx, p99 "
        "%.0fx of it\n",
        idle_median, Max(during) / std::max(idle_median, 1e-6),
        Percentile(during, 0.99) / std::max(idle_median, 1e-6));
    const bool kept = written.lines == sent && written.in_sequence == sent;
    return kept && Max(during) < 10.0 ? 0 : 1;
}

int GrepCancel() {
    namespace fs = std::filesystem;
    constexpr int kReps = 8;
    GrepRig rig;
    // An earlier result, an hour old, that no cancelled search may touch.
    const std::string result = CGrep::GetResultPath();
    UtilsLib::EnsureFolderOf(result);
    fs::file_time_type old_time;
    auto write_earlier_result = [&] {
        std::ofstream(result, std::ios::binary | std::ios::trunc) << "earlier result\r\n";
        old_time = fs::last_write_time(result) - std::chrono::hours(1);
        fs::last_write_time(result, old_time);
    };
    write_earlier_result();

    std::vector<double> shown_ms;
    std::vector<double> cancel_ms;
    std::vector<double> cpu_ms;
    int ended_first = 0;
    bool untouched = true;
    rig.WithGrepDialog([&](CDialogGrep& dialog) {
        QPushButton* cancel = dialog.findChild<QPushButton*>("grepCancelButton");
        for (int rep = 0; rep < kReps; ++rep) {
            const auto start = Clock::now();
            GrepRig::StartSearch(dialog);
            while (dialog.IsSearching() && !cancel->isVisible()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            shown_ms.push_back(MsSince(start));
            Pump(rep % 4 * 40);  // at different points of the search
            if (!dialog.IsSearching()) {
                ++ended_first;
                write_earlier_result();
                continue;
            }
            const auto t0 = Clock::now();
            const double c0 = ThreadCpuMs();
            cancel->click();
            GrepRig::WaitForSearchEnd(dialog);
            cancel_ms.push_back(MsSince(t0));
            cpu_ms.push_back(ThreadCpuMs() - c0);
            untouched = untouched && testsupport::TempDir::Read(result) == "earlier result\r\n" &&
                        fs::last_write_time(result) == old_time;
        }
    });
    std::printf(
        "grep-cancel: %d searches of %.2f GiB cancelled (%d ended before the click); Cancel "
        "showed after median %.0f ms\n",
        static_cast<int>(cancel_ms.size()), static_cast<double>(rig.corpus.bytes) / (1 << 30),
        ended_first, Percentile(shown_ms, 0.5));
    std::printf(
        "grep-cancel: click to search ended and controls enabled: max %.2f ms, median %.2f ms "
        "(target < 100 ms); window thread's processor time meanwhile max %.2f ms; result "
        "file %s\n",
        Max(cancel_ms), Percentile(cancel_ms, 0.5), Max(cpu_ms),
        untouched ? "untouched" : "CHANGED");
    return untouched && !cancel_ms.empty() && Max(cancel_ms) < 100.0 ? 0 : 1;
}

// Opens a dialog `reps` times through `open`, closing it through its button `close` as soon as
// it has been painted: the milliseconds of each opening.
std::vector<double> OpeningTimes(const char* name, const char* close, int reps,
                                 const std::function<void()>& open) {
    std::vector<double> ms;
    for (int rep = 0; rep < reps; ++rep) {
        Clock::time_point t0;
        OnFirstPaint closer(name, [&](QDialog& dialog) {
            ms.push_back(MsSince(t0));
            dialog.findChild<QPushButton*>(close)->click();
        });
        t0 = Clock::now();
        open();
    }
    return ms;
}

int Options() {
    constexpr int kReps = 10;
    ShownFrame shown(1);
    CMainFrame& frame = shown.frame;
    Pump(200);
    const std::vector<double> options =
        OpeningTimes("optionsDialog", "cancelButton", kReps, [&] { frame.View()->ShowOptions(); });
    const std::vector<double> about =
        OpeningTimes("aboutDialog", "aboutOkButton", kReps, [&] { CAboutDlg(&frame).exec(); });
    CDialogOptions probe;
    const int fonts = probe.findChild<QComboBox*>("fontCombo")->count();
    const std::vector<double> warm(options.begin() + 1, options.end());
    const double about_warm = Percentile(std::vector<double>(about.begin() + 1, about.end()), 0.5);
    std::printf(
        "options: %d font families; opened until painted: first %.1f ms, then median %.1f ms, "
        "max %.1f ms (target < 300 ms)\n",
        fonts, options.front(), Percentile(warm, 0.5), Max(warm));
    std::printf(
        "options: reference, the About box: first %.1f ms, then median %.1f ms; Options "
        "is %.1fx of it\n",
        about.front(), about_warm, Percentile(warm, 0.5) / std::max(about_warm, 1e-6));
    return Max(options) < 300.0 ? 0 : 1;
}

int Font() {
    constexpr int kReps = 10;
    ShownFrame shown(20);  // the default font, at size 10
    CSetting& settings = GetSetting();
    CViewContainer& pages = shown.frame.View()->Pages();
    AddPageLines(pages, 10001);
    ShowFullPages(pages);
    pages.SelectPage(0);
    Pump(100);
    const std::string ini = shown.dir / "logvane.ini";
    // OK of the Options dialog: the settings record and file, then every page's font.
    auto set_size = [&](int size) {
        if (SetMessageFont(settings, settings.FontName, size, ini).Failed()) std::exit(2);
        pages.SetLineFont(settings.FontName, settings.FontSize);
    };
    // Shows and repaints every page in turn, from the shown one round to it again, after
    // `change` (if any): when the shown page had repainted, when all had, the processor time.
    struct Round {
        double shown_ms = 0;
        double all_ms = 0;
        double cpu_ms = 0;
    };
    auto show_every_page = [&](const std::function<void()>& change) {
        Round round;
        const auto t0 = Clock::now();
        const double c0 = ThreadCpuMs();
        if (change) change();
        for (int k = 0; k <= pages.GetCount(); ++k) {
            pages.SelectPage(k % pages.GetCount());
            QApplication::processEvents();
            pages.GetCurrentPage()->List()->viewport()->repaint();
            if (k == 0) round.shown_ms = MsSince(t0);
        }
        round.all_ms = MsSince(t0);
        round.cpu_ms = ThreadCpuMs() - c0;
        return round;
    };
    std::vector<double> shown_ms, all_ms, reference_ms, extra_ms, extra_cpu_ms;
    bool every_page = true;
    for (int rep = 0; rep < kReps; ++rep) {
        const Round changed = show_every_page([&] { set_size(12); });
        for (int c = 0; c < pages.GetCount(); ++c) {
            every_page = every_page && pages.GetPage(c)->List()->font().pointSize() == 12;
        }
        // The same round over the unchanged pages, at the new size.
        const Round reference = show_every_page({});
        shown_ms.push_back(changed.shown_ms);
        all_ms.push_back(changed.all_ms);
        reference_ms.push_back(reference.all_ms);
        extra_ms.push_back(changed.all_ms - reference.all_ms);
        extra_cpu_ms.push_back(changed.cpu_ms - reference.cpu_ms);
        show_every_page([&] { set_size(10); });
    }
    const double extra = Percentile(extra_ms, 0.5);
    std::printf(
        "font: 20 pages x 10,001 lines, size 10 -> 12 (settings file, every page's font): the "
        "shown page repainted after max %.1f ms, median %.1f ms (target < 100 ms); every "
        "page at 12 points: %s\n",
        Max(shown_ms), Percentile(shown_ms, 0.5), every_page ? "yes" : "NO");
    std::printf(
        "font: until every page has been shown and repainted: median %.1f ms, max %.1f ms; "
        "reference, the same round over the unchanged pages: median %.1f ms; the change's "
        "own work (difference) median %.1f ms, max %.1f ms, window thread's processor time "
        "median %.1f ms (target < 100 ms)\n",
        Percentile(all_ms, 0.5), Max(all_ms), Percentile(reference_ms, 0.5), extra, Max(extra_ms),
        Percentile(extra_cpu_ms, 0.5));
    return every_page && Max(shown_ms) < 100.0 && extra < 100.0 ? 0 : 1;
}

// The frame of `channels` channels with its workers' core but the bench's own ticker; with
// `glance` the unseen counts, status bar, rate chart and scroll bar marks work as in the
// program, without them the pages have plain scroll bars and nothing counts.
struct GlanceFrame {
    GlanceFrame(int port, int channels, bool glance) {
        CSetting& settings = BenchSettings(dir.Path(), port, channels);
        frame.View()->CreateChannels(settings);
        if (glance) {
            view_glance = new CGlance(&frame, frame.View(), nullptr, settings);
        }
        for (int i = 0; i < frame.View()->Pages().GetCount(); ++i) {
            frame.View()->Pages().GetPage(i)->MarkedScrollBar()->SetMarksShown(glance);
        }
        frame.resize(1000, 800);
        frame.show();
        CMonitorCore& core = *frame.View()->Core();
        core.StartReceiver([] {});
        core.WaitForEndpoint();
        frame.View()->Pages().SelectPage(0);
        core.WriteStartLine();
    }
    void Stop() {
        CMonitorCore& core = *frame.View()->Core();
        core.RequestStop();
        Pump(100);
        core.StopReceiver();
    }
    testsupport::TempDir dir;
    CMainFrame frame{/*use_tray=*/false};
    CGlance* view_glance = nullptr;
};

int GlanceBurst() {
    constexpr int kLines = 100000;
    const int port = testsupport::FreePort();
    GlanceFrame shown(port, 2, true);
    CLogvaneView& view = *shown.frame.View();
    TimedTicker ticker(view);
    // The glance's refreshes, timed as the program's timer runs them (twice a second).
    std::vector<double> refresh_ms, refresh_cpu_ms;
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        const auto t0 = Clock::now();
        const double c0 = ThreadCpuMs();
        shown.view_glance->Refresh();
        shown.frame.repaint();
        refresh_ms.push_back(MsSince(t0));
        refresh_cpu_ms.push_back(ThreadCpuMs() - c0);
    });
    refresh.start(500);
    Pump(1000);
    const std::vector<double> idle = ticker.Take();
    refresh_ms.clear();
    refresh_cpu_ms.clear();

    std::atomic<bool> sent{false};
    std::thread sender([&] {
        const DatagramSender out(port);
        char text[160];
        for (int i = 0; i < kLines; ++i) {
            // Odd lines to the hidden channel (prefix "bZ,"), even ones to the shown one.
            const int prefix = (i % 2 == 1) ? std::snprintf(text, sizeof text, "bZ,") : 0;
            const int length = ServiceText(text + prefix, sizeof text - static_cast<size_t>(prefix),
                                           static_cast<size_t>(i));
            out.Send(text, prefix + length);
        }
        sent = true;
    });
    const auto t0 = Clock::now();
    while (!sent.load()) Pump(10);
    CMonitorCore& core = *view.Core();
    QElapsedTimer timer;
    timer.start();
    // Until every received line is counted and the pages have nothing waiting.
    while (timer.elapsed() < 30000) {
        Pump(50);
        const uint64_t counted =
            core.GetManager().GetLineCount(0) + core.GetManager().GetLineCount(1);
        if (counted >= core.GetReceiver().GetReceivedCount() + 2 &&
            view.Pages().GetPage(0)->Pending().GetCount() == 0 &&
            view.Pages().GetPage(1)->Pending().GetCount() == 0) {
            break;
        }
    }
    Pump(1100);  // two more refreshes with the last lines
    const double drain_ms = MsSince(t0);
    sender.join();
    refresh.stop();
    ticker.Stop();
    const std::vector<double> busy_cpu = ticker.CpuTimes();
    const std::vector<double> busy = ticker.Take();
    const std::string caption =
        view.findChild<QTabWidget*>("channelTabs")->tabText(1).toStdString();
    shown.Stop();
    const double idle_median = Percentile(idle, 0.5);
    std::printf(
        "glance-burst: %d datagrams sent, %u received, drained in %.0f ms; the hidden "
        "tab says \"%s\"\n",
        kLines, core.GetReceiver().GetReceivedCount(), drain_ms, caption.c_str());
    std::printf(
        "glance-burst: %zu ticks with counts, chart and marks: max %.3f ms, p99 %.3f ms, "
        "median %.3f ms (target: max < 10 ms); idle tick median %.4f ms, max is %.0fx "
        "of it\n",
        busy.size(), Max(busy), Percentile(busy, 0.99), Percentile(busy, 0.5), idle_median,
        Max(busy) / std::max(idle_median, 1e-6));
    std::printf(
        "glance-burst: the window thread's processor time per tick: max %.3f ms, p99 "
        "%.3f ms (the work itself, without the waits for a core on a loaded machine)\n",
        Max(busy_cpu), Percentile(busy_cpu, 0.99));
    std::printf(
        "glance-burst: %zu refreshes of counts, tray, status bar and chart with a repaint "
        "of the window: max %.3f ms, median %.3f ms; processor time max %.3f ms, median "
        "%.3f ms\n",
        refresh_ms.size(), Max(refresh_ms), Percentile(refresh_ms, 0.5), Max(refresh_cpu_ms),
        Percentile(refresh_cpu_ms, 0.5));
    return Max(busy) < 10.0 ? 0 : 1;
}

struct IntakeRound {
    uint64_t sent = 0;
    uint64_t logged = 0;
    uint32_t dropped = 0;
    double cpu_ms = 0;  // the process without the sender thread
};

IntakeRound IntakeAt300k(bool glance) {
    constexpr int kRate = 300000;
    constexpr int kSeconds = 3;
    const int port = testsupport::FreePort();
    GlanceFrame shown(port, 2, glance);
    CLogvaneView& view = *shown.frame.View();
    CMonitorCore& core = *view.Core();
    TimedTicker ticker(view);
    Pump(300);
    IntakeRound round;
    std::atomic<bool> done{false};
    std::atomic<double> sender_cpu_ms{0};
    const double cpu0 = CpuSeconds() * 1e3;
    std::thread sender([&] {
        const DatagramSender out(port);
        const double c0 = ThreadCpuMs();
        char text[160];
        // Paced in steps of one millisecond: 300 datagrams each.
        const auto start = Clock::now();
        uint64_t n = 0;
        for (int ms = 0; ms < kSeconds * 1000; ++ms) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
            for (int k = 0; k < kRate / 1000; ++k, ++n) {
                out.Send(text, ServiceText(text, sizeof text, static_cast<size_t>(n)));
            }
        }
        round.sent = n;
        sender_cpu_ms = ThreadCpuMs() - c0;
        done = true;
    });
    while (!done.load()) Pump(10);
    sender.join();
    QElapsedTimer timer;
    timer.start();
    uint64_t last = 0;
    // Until the count stops growing and the log file has taken it all.
    while (timer.elapsed() < 20000) {
        Pump(200);
        const uint64_t now = core.GetManager().GetLineCount(0);
        if (now == last && !core.GetManager().NeedsTick()) break;
        last = now;
    }
    round.cpu_ms = CpuSeconds() * 1e3 - cpu0 - sender_cpu_ms.load();
    ticker.Stop();
    round.logged = core.GetManager().GetLineCount(0) - 1;  // without the start line
    round.dropped = static_cast<uint32_t>(core.GetReceiver().GetDroppedCount());
    shown.Stop();
    return round;
}

int GlanceIntake() {
    std::vector<double> on_ms, off_ms;
    bool loss_free = true;
    for (int i = 0; i < 6; ++i) {
        const bool glance = i % 2 == 1;
        const IntakeRound round = IntakeAt300k(glance);
        (glance ? on_ms : off_ms).push_back(round.cpu_ms);
        loss_free &= round.logged == round.sent;
        std::printf(
            "glance-intake: round %d, counts, chart and marks %s: %llu lines sent at "
            "300,000/s, %llu in the log file, %u dropped by the system; processor time "
            "%.0f ms\n",
            i + 1, glance ? "on " : "off", static_cast<unsigned long long>(round.sent),
            static_cast<unsigned long long>(round.logged), round.dropped, round.cpu_ms);
    }
    const double on = Percentile(on_ms, 0.5);
    const double off = Percentile(off_ms, 0.5);
    std::printf(
        "glance-intake: processor time, median of 3 rounds: on %.0f ms, off %.0f ms: "
        "on/off %.3f (target <= 1.02); %s\n",
        on, off, on / std::max(off, 1e-6), loss_free ? "loss-free" : "LINES LOST");
    return loss_free && on <= off * 1.02 ? 0 : 1;
}

int Jump() {
    ShownFrame shown(1);
    CLogvaneView& view = *shown.frame.View();
    CDialogListBox* page = view.Pages().GetPage(0);
    char text[128];
    page->Pending().Add("[10:00:00.000]:ERROR the only error, far away");
    for (size_t i = 1; i < 10001; ++i) {
        // The service's lines without its errors: only the first line is one.
        const int length = ServiceText(text, sizeof text, i % 5 == 3 ? i + 1 : i);
        page->Pending().Add(std::string(text, static_cast<size_t>(length)));
    }
    ShowFullPages(view.Pages());
    std::vector<double> cold_ms, warm_ms, repaint_ms, cold_cpu_ms, warm_cpu_ms;
    for (int round = 0; round < 20; ++round) {
        page->SelectLast();  // the view at the end, as Auto Scroll leaves it
        Pump(20);
        {
            QElapsedTimer timer;
            timer.start();
            page->List()->viewport()->repaint();
            repaint_ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        const bool cold = round % 2 == 0;
        if (cold) page->Marks().Reset(static_cast<size_t>(page->LineCount()));
        QElapsedTimer timer;
        timer.start();
        const double c0 = ThreadCpuMs();
        view.JumpToMark(monitor::MarkKind::kError, 1);
        page->List()->viewport()->repaint();
        page->MarkedScrollBar()->repaint();
        (cold ? cold_ms : warm_ms).push_back(timer.nsecsElapsed() / 1e6);
        (cold ? cold_cpu_ms : warm_cpu_ms).push_back(ThreadCpuMs() - c0);
        if (page->GetSelectedIndex() != 0) {
            std::fprintf(stderr, "jump: landed on row %d\n", page->GetSelectedIndex());
            return 1;
        }
    }
    std::printf(
        "jump: Next Error on a page of 10,001 lines, the error on the first row, from the "
        "end: levels not yet known median %.2f ms, max %.2f ms; known median %.2f ms, max "
        "%.2f ms (target < 16 ms); reference, a repaint of the unchanged page median "
        "%.2f ms: the slowest jump is %.1fx of it\n",
        Percentile(cold_ms, 0.5), Max(cold_ms), Percentile(warm_ms, 0.5), Max(warm_ms),
        Percentile(repaint_ms, 0.5),
        std::max(Max(cold_ms), Max(warm_ms)) / std::max(Percentile(repaint_ms, 0.5), 1e-6));
    std::printf(
        "jump: the window thread's processor time: levels not yet known median %.2f ms, "
        "max %.2f ms; known median %.2f ms, max %.2f ms\n",
        Percentile(cold_cpu_ms, 0.5), Max(cold_cpu_ms), Percentile(warm_cpu_ms, 0.5),
        Max(warm_cpu_ms));
    return std::max(Max(cold_ms), Max(warm_ms)) < 16.0 ? 0 : 1;
}

int Scheme() {
    constexpr int kReps = 10;
    constexpr size_t kPerPage = 10001;
    ShownFrame shown(20);
    CViewContainer& pages = shown.frame.View()->Pages();
    const std::string body(100 - 18, 'x');
    for (int c = 0; c < pages.GetCount(); ++c) {
        std::vector<std::string> lines;
        lines.reserve(kPerPage);
        static const char* const kLevels[] = {"INFO ", "WARN ", "ERROR"};
        char head[32];
        for (size_t i = 0; i < kPerPage; ++i) {
            std::snprintf(head, sizeof head, "%02d %08zu %s ", c, i, kLevels[i % 3]);
            lines.push_back(head + body);
        }
        pages.GetPage(c)->Pending().AddBatch(lines);
    }
    ShowFullPages(pages);
    pages.SelectPage(0);
    Pump(100);
    auto* watcher = shown.frame.findChild<ColourSchemeWatcher*>("colourSchemeWatcher");
    if (watcher == nullptr) std::exit(2);
    // The slot that the portal's SettingChanged signal reaches: 1 dark, 2 light.
    auto switch_to = [&](UtilsLib::ColourScheme scheme) {
        const uint value = scheme == UtilsLib::ColourScheme::kDark ? 1 : 2;
        watcher->onSettingChanged("org.freedesktop.appearance", "color-scheme",
                                  QDBusVariant(QVariant::fromValue(value)));
    };
    // After `change` (if any): the shown page repainted on screen, then every page's whole
    // list painted anew into an image of its size (the hidden pages are laid out from their
    // first showing): when the shown page had repainted, when all had, the processor time; and
    // whether each painting shows `background` beside its lines (the new colours).
    struct Round {
        double shown_ms = 0;
        double all_ms = 0;
        double cpu_ms = 0;
        bool in_colour = true;
    };
    std::vector<QImage> images(static_cast<size_t>(pages.GetCount()));
    for (int c = 0; c < pages.GetCount(); ++c) {
        images[static_cast<size_t>(c)] =
            QImage(pages.GetPage(c)->List()->viewport()->size(), QImage::Format_RGB32);
    }
    auto repaint_every_page = [&](const std::function<void()>& change, const QColor& background) {
        Round round;
        const auto t0 = Clock::now();
        const double c0 = ThreadCpuMs();
        if (change) change();
        pages.GetCurrentPage()->List()->viewport()->repaint();
        round.shown_ms = MsSince(t0);
        for (int c = 0; c < pages.GetCount(); ++c) {
            QImage& image = images[static_cast<size_t>(c)];
            pages.GetPage(c)->List()->viewport()->render(&image);
        }
        round.all_ms = MsSince(t0);
        round.cpu_ms = ThreadCpuMs() - c0;
        for (const QImage& image : images) {
            round.in_colour =
                round.in_colour && image.pixelColor(image.width() - 3, 3) == background;
        }
        return round;
    };
    std::vector<double> shown_ms, all_ms, reference_ms, extra_ms, cpu_ms;
    bool every_page = true;
    for (int rep = 0; rep < 2 * kReps; ++rep) {
        const auto scheme =
            rep % 2 == 0 ? UtilsLib::ColourScheme::kDark : UtilsLib::ColourScheme::kLight;
        const QColor background = QColor::fromRgb(UtilsLib::PageColours(scheme).background);
        const Round changed = repaint_every_page([&] { switch_to(scheme); }, background);
        const Round reference = repaint_every_page({}, background);
        every_page = every_page && changed.in_colour && reference.in_colour;
        shown_ms.push_back(changed.shown_ms);
        all_ms.push_back(changed.all_ms);
        cpu_ms.push_back(changed.cpu_ms);
        reference_ms.push_back(reference.all_ms);
        extra_ms.push_back(changed.all_ms - reference.all_ms);
    }
    std::printf(
        "scheme: 20 pages x 10,001 lines (a third warnings, a third errors), dark <-> light "
        "through the portal's signal, %d switches: every page repainted in the new colours "
        "after median %.1f ms, max %.1f ms (target < 100 ms), window thread's processor time "
        "median %.1f ms; the shown page on screen after max %.1f ms; every page in the new "
        "colours: %s\n",
        2 * kReps, Percentile(all_ms, 0.5), Max(all_ms), Percentile(cpu_ms, 0.5), Max(shown_ms),
        every_page ? "yes" : "NO");
    std::printf(
        "scheme: reference, the same repaint of the unchanged pages: median %.1f ms; the "
        "switch's own work (difference) median %.1f ms, max %.1f ms\n",
        Percentile(reference_ms, 0.5), Percentile(extra_ms, 0.5), Max(extra_ms));
    return every_page && Max(all_ms) < 100.0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The grep files and the highlight rules of this run, apart from the user's.
    const testsupport::TempDir config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    QApplication app(argc, argv);
    const std::pair<const char*, std::function<int()>> all[] = {
        {"burst", [] { return Burst(false); }},
        {"burst-marked", [] { return Burst(true); }},
        {"burst-all", BurstAll},
        {"filter", Filter},
        {"options", Options},
        {"font", Font},
        {"scheme", Scheme},
        {"grep-flood", GrepFlood},
        {"grep-cancel", GrepCancel},
        {"memory", [] { return Memory(false); }},
        {"memory-marked", [] { return Memory(true); }},
        {"memory-all", MemoryAll},
        {"memory-long", MemoryLong},
        {"filter-flood", FilterFlood},
        {"read-burst", ReadingBurst},
        {"search", Search},
        {"idle", Idle},
        {"glance-burst", GlanceBurst},
        {"glance-intake", GlanceIntake},
        {"jump", Jump},
    };
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) parts.emplace_back(argv[i]);
    if (parts.empty()) {
        for (const auto& [name, run] : all) parts.emplace_back(name);
    }
    int failed = 0;
    for (const std::string& part : parts) {
        const auto found = std::find_if(std::begin(all), std::end(all),
                                        [&](const auto& entry) { return part == entry.first; });
        if (found == std::end(all)) {
            std::fprintf(stderr, "window_bench: no part named %s\n", part.c_str());
            return 2;
        }
        failed |= found->second();
    }
    return failed;
}

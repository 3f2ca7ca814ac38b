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
//   burst-marked, memory-marked
//           burst and memory with 10 highlight rules and a line filter set on every page.
//
// Usage: window_bench [burst|memory|idle|filter|burst-marked|memory-marked]...   (all without
// arguments). Memory reports the process's peak: run a memory part alone for its own figure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QLineEdit>
#include <QCheckBox>

#include "monitor/line_marker.h"
#include "monitor/window/dialog_list_box.h"
#include "monitor/window/filter_bar.h"
#include "monitor/window/logvane_view.h"
#include "monitor/window/main_frame.h"
#include "monitor/monitor_core.h"
#include "settings/setting.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

int FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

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
                        m_view.Pages().TickPages();
                        const auto t1 = Clock::now();
                        m_view.Core()->OnTick();
                        const auto t2 = Clock::now();
                        m_page_ms.push_back(Ms(t1 - t0));
                        m_file_ms.push_back(Ms(t2 - t1));
                        m_times_ms.push_back(Ms(t2 - t0));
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
        return std::exchange(m_times_ms, {});
    }
    std::vector<double> PageTimes() const { return m_page_ms; }
    std::vector<double> FileTimes() const { return m_file_ms; }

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
    const int port = FreeUdpPort();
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
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        char text[64];
        for (int i = 0; i < kLines; ++i) {
            const int length = std::snprintf(text, sizeof text, "burst %06d", i);
            ::sendto(fd, text, static_cast<size_t>(length), 0,
                     reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        ::close(fd);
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
    std::printf("%s: reference, idle tick median %.4f ms: max is %.0fx, p99 %.0fx of it\n",
                name, idle_median, busy_max / std::max(idle_median, 1e-6),
                busy_p99 / std::max(idle_median, 1e-6));
    std::printf(
        "%s: lines shown %ld (waiting lines beyond 10,001 are dropped from the "
        "display), last %ld, out of order %ld\n",
        name, shown, last_seen, out_of_order);
    return out_of_order == 0 && busy_max < 10.0 ? 0 : 1;
}

int Memory(bool marked) {
    const char* name = marked ? "memory-marked" : "memory";
    constexpr int kChannels = 20;
    constexpr size_t kPerPage = 10001;
    testsupport::TempDir dir;
    CMainFrame frame(/*use_tray=*/false);
    frame.View()->CreateChannels(BenchSettings(dir.Path(), 1, kChannels));
    frame.resize(1000, 800);
    frame.show();
    if (marked) {
        if (frame.View()->SetHighlightSettings(TenRules())) return 1;
        // Every page shows the lines whose number holds a 5 (about a third of them).
        for (int c = 0; c < kChannels; ++c) {
            TypeFilter(frame.View()->Pages().GetPage(c), " \\d*5", true, false);
        }
    }
    Pump(200);
    const long before = ReadStatusKiB("VmRSS:");
    const std::string body(100 - 12, 'x');
    auto fill = [&] {
        for (int c = 0; c < kChannels; ++c) {
            CDialogListBox* page = frame.View()->Pages().GetPage(c);
            std::vector<std::string> lines;
            lines.reserve(kPerPage);
            char head[16];
            for (size_t i = 0; i < kPerPage; ++i) {
                std::snprintf(head, sizeof head, "%02d %08zu ", c, i);
                lines.push_back(head + body);
            }
            page->Pending().AddBatch(lines);
        }
    };
    fill();
    // Show every page in turn so that each list is laid out and painted at least once.
    for (int c = 0; c < kChannels; ++c) {
        CDialogListBox* page = frame.View()->Pages().GetPage(c);
        while (page->FlushPending(true) > 0) {
        }
        frame.View()->Pages().SelectPage(c);
        Pump(20);
    }
    const long full = ReadStatusKiB("VmRSS:");
    fill();  // and as many waiting again on every page
    Pump(100);
    const long peak = ReadStatusKiB("VmHWM:");
    long rows = 0;
    for (int c = 0; c < kChannels; ++c) rows += frame.View()->Pages().GetPage(c)->LineCount();
    std::printf("%s: %d pages x %zu lines of 100 characters (%ld rows shown)\n", name,
                kChannels, kPerPage, rows);
    std::printf(
        "%s: RSS before %.1f MiB, pages full %.1f MiB, plus as many waiting: "
        "peak %.1f MiB (target < 150 MiB); the lines added %.1f MiB, %.2fx the "
        "%.1f MiB before\n",
        name, before / 1024.0, full / 1024.0, peak / 1024.0, (peak - before) / 1024.0,
        static_cast<double>(peak) / before, before / 1024.0);
    return peak < 150 * 1024 ? 0 : 1;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int Idle() {
    testsupport::TempDir dir;
    CMainFrame frame(/*use_tray=*/false);
    frame.Start(BenchSettings(dir.Path(), FreeUdpPort(), 20));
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

}  // namespace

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

int Filter() {
    constexpr size_t kLines = 10001;
    testsupport::TempDir dir;
    CMainFrame frame(/*use_tray=*/false);
    frame.View()->CreateChannels(BenchSettings(dir.Path(), 1, 1));
    frame.resize(1000, 800);
    frame.show();
    if (frame.View()->SetHighlightSettings(TenRules())) return 1;
    CDialogListBox* page = frame.View()->Pages().GetPage(0);
    // Lines like a service writes them, levels among them.
    static const char* const kKinds[] = {"INFO request %zu served in 12 ms from cache node 4",
                                         "DEBUG worker %zu polled the queue, nothing to do",
                                         "WARN slow response for request %zu (812 ms)",
                                         "ERROR connection %zu to db-2 refused by peer",
                                         "INFO worker %zu started with 16 threads"};
    std::vector<std::string> lines;
    char text[160];
    for (size_t i = 0; i < kLines; ++i) {
        std::snprintf(text, sizeof text, "[12:00:%02zu.%03zu]:", i / 1000 % 60, i % 1000);
        std::string line = text;
        std::snprintf(text, sizeof text, kKinds[i % 5], i);
        lines.push_back(line + text);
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

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) parts.emplace_back(argv[i]);
    if (parts.empty()) {
        parts = {"burst", "burst-marked", "filter", "memory", "memory-marked", "idle"};
    }
    int failed = 0;
    for (const std::string& part : parts) {
        if (part == "burst") failed |= Burst(false);
        if (part == "burst-marked") failed |= Burst(true);
        if (part == "filter") failed |= Filter();
        if (part == "memory") failed |= Memory(false);
        if (part == "memory-marked") failed |= Memory(true);
        if (part == "idle") failed |= Idle();
    }
    return failed;
}

#include "monitor/monitor_core.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "utility/file_util.h"
#include "utility/process_util.h"
#include "utility/service_notify.h"
#include "utility/string_util.h"

// ---------------------------------------------------------------------------------------------
// Forwarding options

namespace {

CForwardConfig g_forward_config;

constexpr auto kForwardGrace = std::chrono::milliseconds(2000);
constexpr size_t kMaxQueueMib = 1 << 20;  // 1 TiB: beyond any machine, still no overflow

}  // namespace

int ReadForwardOption(int argc, char** argv, int& i, CForwardConfig& config, std::string& error) {
    const std::string_view arg = argv[i];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const size_t equals = arg.find('='); equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
    }
    if (name != "--forward" && name != "--forward-queue") return 0;
    if (!value) {
        if (i + 1 >= argc) {
            error = std::string(name) + " needs a value";
            return -1;
        }
        value = argv[++i];
    }
    if (name == "--forward") {
        config.target = ParseForwardTarget(*value);
        if (!config.target) {
            error = "--forward '" + std::string(*value) +
                    "' is not udp://HOST:PORT, tcp://HOST:PORT or relp://HOST:PORT";
            return -1;
        }
        return 1;
    }
    size_t mib = 0;
    bool digits = !value->empty() && value->size() <= 7;
    for (char c : *value) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) mib = mib * 10 + static_cast<size_t>(c - '0');
    }
    if (!digits || mib < 1 || mib > kMaxQueueMib) {
        error = "--forward-queue '" + std::string(*value) + "' is not a number of MiB from 1 to " +
                std::to_string(kMaxQueueMib);
        return -1;
    }
    config.queue_mib = mib;
    return 1;
}

void SetForwardConfig(const CForwardConfig& config) { g_forward_config = config; }

// ---------------------------------------------------------------------------------------------
// CMonitorCore

CMonitorCore::CMonitorCore(const CSetting& settings)
    : m_bind_ip(settings.BindIp),
      m_port(settings.UdpPort),
      m_manager(std::make_unique<CMsgManager>(settings)) {
    if (!g_forward_config.target) return;
    CRelay::Options options;
    options.target = *g_forward_config.target;
    options.queue_bytes = g_forward_config.queue_mib << 20;
    for (int i = 0; i < m_manager->GetChannelCount(); ++i) {
        options.msgids[static_cast<size_t>(i)] = settings.Log[static_cast<size_t>(i)].Prefix;
    }
    options.report = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    m_relay = std::make_unique<CRelay>(std::move(options));
    if (!m_relay->Start()) {
        std::fprintf(stderr, "logvane: forwarding to %s cannot start (no thread)\n",
                     g_forward_config.target->ToUrl().c_str());
        m_relay.reset();
        return;
    }
    CRelay* relay = m_relay.get();
    m_manager->SetLineSink(
        [relay](int channel, const std::vector<std::string_view>& lines,
                const std::vector<int64_t>& times_ms) { relay->Submit(channel, lines, times_ms); });
}

CMonitorCore::~CMonitorCore() {
    m_receiver.Stop();
    m_ticker.Stop();
    // The manager goes before the workers' destructors run, but both threads have ended.
    m_manager.reset();
    StopForwarding();
}

void CMonitorCore::StopForwarding() {
    if (!m_relay) return;
    const CRelay::Counts counts = m_relay->Stop(kForwardGrace);
    std::fprintf(stderr,
                 "logvane: forwarding to %s: %llu messages sent, %llu not sent, %llu dropped "
                 "because the queue was full\n",
                 m_relay->GetTarget().ToUrl().c_str(), static_cast<unsigned long long>(counts.sent),
                 static_cast<unsigned long long>(counts.waiting),
                 static_cast<unsigned long long>(counts.dropped));
    m_relay.reset();
}

void CMonitorCore::Start(Tick tick, Notify on_stopped) {
    StartReceiver(on_stopped);
    WaitForEndpoint();
    WriteStartLine();
    StartTicker(std::move(tick), std::move(on_stopped));
}

bool CMonitorCore::StartReceiver(Notify on_stopped) {
    return m_receiver.Start(*m_manager, m_bind_ip, m_port, std::move(on_stopped));
}

bool CMonitorCore::WaitForEndpoint() {
    // Short steps so that the start line follows the bind at once; the whole wait still ends
    // after about kOpenWaitMs when the endpoint cannot be opened.
    const uint32_t t0 = UtilsLib::GetTickCount();
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (!GetEndpoint().IsOpen() && UtilsLib::GetTickCount() - t0 < kOpenWaitMs);
    return GetEndpoint().IsOpen();
}

void CMonitorCore::WriteStartLine() {
    m_manager->WriteStartLine(GetEndpoint().GetRecvBufBefore(), GetEndpoint().GetRecvBufAfter());
    UtilsLib::NotifyServiceManager("READY=1");
}

bool CMonitorCore::StartTicker(Tick tick, Notify on_stopped) {
    // A tick that would find nothing to do is not delivered: waking the window thread 100
    // times a second for nothing is most of an idle monitor's processor time.
    const CMsgManager* manager = m_manager.get();
    return m_ticker.Start(
        [manager, tick = std::move(tick)] {
            if (manager->NeedsTick()) tick();
        },
        std::move(on_stopped));
}

void CMonitorCore::RequestStop() {
    UtilsLib::NotifyServiceManager("STOPPING=1");
    m_receiver.RequestStop();
    m_ticker.RequestStop();
}

bool CMonitorCore::OnWorkerStopped() {
    if (++m_acknowledgements != 2) return false;
    StopReceiver();
    StopTicker();
    m_manager->WriteStopLine();
    return true;
}

void CMonitorCore::OnTick() { m_manager->GetFiles().OnTick(); }

bool CMonitorCore::FlushEverything(int attempts) {
    CFileContainer& files = m_manager->GetFiles();
    auto unwritten = [&files] {
        for (int i = 0; i < files.GetCount(); ++i) {
            if (files.GetFile(i)->HasUnwritten()) return true;
        }
        return false;
    };
    for (int attempt = 0; attempt < std::max(1, attempts); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A flush takes a bounded batch per channel, so keep going while lines go out.
        while (files.FlushAll() > 0 && unwritten()) {
        }
        if (!unwritten()) return true;
    }
    return false;
}

void CMonitorCore::ReportUnwritten() {
    CFileContainer& files = m_manager->GetFiles();
    for (int i = 0; i < files.GetCount(); ++i) {
        const CLogFile* file = files.GetFile(i);
        if (!file->HasUnwritten()) continue;
        std::string why = file->GetWriteError();
        std::fprintf(stderr, "logvane: lines of channel %d could not be written to %s: %s\n", i,
                     files.GetCurrentPath(i).c_str(), why.empty() ? "unknown error" : why.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// CMainThreadQueue

CMainThreadQueue::CMainThreadQueue() : m_event_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CMainThreadQueue::~CMainThreadQueue() {
    Close();
    if (m_event_fd >= 0) ::close(m_event_fd);
}

void CMainThreadQueue::Signal() {
    if (m_event_fd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_event_fd, &one, sizeof(one));
}

void CMainThreadQueue::CallBlocking(std::function<void()> call) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_closed) return;
    const uint64_t ticket = ++m_queued;
    m_entries.push_back(Entry{std::move(call), true});
    Signal();
    m_ran.wait(hold, [&] { return m_done >= ticket || m_closed; });
}

void CMainThreadQueue::Post(std::function<void()> call) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) return;
    m_entries.push_back(Entry{std::move(call), false});
    Signal();
}

int CMainThreadQueue::RunPending() {
    if (m_event_fd >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(m_event_fd, &count, sizeof(count));
    }
    std::deque<Entry> entries;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        entries.swap(m_entries);
    }
    int ran = 0;
    for (Entry& entry : entries) {
        if (entry.call) entry.call();
        ++ran;
        if (entry.blocking) {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_done;
            m_ran.notify_all();
        }
    }
    return ran;
}

void CMainThreadQueue::Close() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    m_entries.clear();
    m_done = m_queued;
    m_ran.notify_all();
}

// ---------------------------------------------------------------------------------------------
// CInstanceLock

CInstanceLock::~CInstanceLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing the descriptor releases the flock
}

std::string CInstanceLock::GetLockPath() { return GetLockPath("/run/user"); }

std::string CInstanceLock::GetLockPath(const std::string& run_user_root) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        return UtilsLib::AddBackslash(runtime) + "Logvane_for_Mutex.lock";
    }
    // A start outside the desktop session (cron, ssh, sudo) has no XDG_RUNTIME_DIR, but the
    // session's runtime folder is still where the system keeps it: meet the session's lock
    // there. Only a real folder of this user counts (not a link, not someone else's).
    const uid_t uid = ::getuid();
    const std::string folder =
        UtilsLib::AddBackslash(run_user_root) + std::to_string(static_cast<unsigned>(uid));
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
        return folder + "/Logvane_for_Mutex.lock";
    }
    return UtilsLib::CStringUtil::Format("/tmp/Logvane_for_Mutex-%u.lock",
                                         static_cast<unsigned>(uid));
}

bool CInstanceLock::TryAcquire() {
    if (m_fd >= 0) return true;
    // O_NOFOLLOW: in the shared /tmp another user could plant a link to a file of ours.
    const int fd = ::open(GetLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void PrepareProcess() {
    UtilsLib::EnsureStandardStreams();
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    ::signal(SIGXFSZ, SIG_IGN);
}

void TuneMemoryForIntake() {
    // Buffers up to 32 MiB come from the heap (reused), not from fresh mappings; up to 64 MiB
    // of free memory at the top of a heap stays with the process.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

bool HasExpectedExecutableName() {
    const std::string path = UtilsLib::GetModulePath();
    return !path.empty() &&
           UtilsLib::CStringUtil::CompareNoCase(UtilsLib::GetPathFileName(path), "logvane") == 0;
}

// ---------------------------------------------------------------------------------------------
// RunWindowless

namespace {

// The write end of the pipe that turns a stop signal into something poll() sees.
int g_signal_pipe_write = -1;

extern "C" void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(g_signal_pipe_write, &byte, 1);
    errno = saved;
}

// Owns the self-pipe and the handlers of SIGINT, SIGTERM and SIGHUP for one run.
class CStopSignals {
public:
    CStopSignals() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        m_read = fds[0];
        m_write = fds[1];
        g_signal_pipe_write = m_write;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &m_previous[i]);
    }
    ~CStopSignals() {
        if (m_read < 0) return;
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &m_previous[i], nullptr);
        g_signal_pipe_write = -1;
        ::close(m_read);
        ::close(m_write);
    }
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    int GetHandle() const { return m_read; }
    // Empties the pipe; true when a signal had come.
    bool Take() {
        char bytes[64];
        bool any = false;
        while (m_read >= 0 && ::read(m_read, bytes, sizeof(bytes)) > 0) any = true;
        return any;
    }

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    int m_read = -1;
    int m_write = -1;
    struct sigaction m_previous[3]{};
};

}  // namespace

int RunWindowless(const CSetting& settings) {
    CStopSignals signals;
    CMainThreadQueue queue;
    CMonitorCore core(settings);
    bool stopped = false;

    auto on_stopped = [&queue, &core, &stopped] {
        queue.Post([&core, &stopped] {
            if (core.OnWorkerStopped()) stopped = true;
        });
    };
    auto tick = [&queue, &core] { queue.CallBlocking([&core] { core.OnTick(); }); };

    core.StartReceiver(on_stopped);
    core.WaitForEndpoint();
    core.WriteStartLine();
    core.StartTicker(tick, on_stopped);

    const CUDPSocket& endpoint = core.GetEndpoint();
    std::fprintf(stderr, "logvane: logs go to %s (UDP %s:%d%s); press Ctrl-C to stop.\n",
                 settings.LogRoot.c_str(), settings.BindIp.c_str(), settings.UdpPort & 0xFFFF,
                 endpoint.IsOpen() ? "" : ", which could not be opened");

    while (!stopped) {
        pollfd watched[2] = {{signals.GetHandle(), POLLIN, 0}, {queue.GetWakeHandle(), POLLIN, 0}};
        // Without the eventfd or the pipe, fall back to looking every 10 ms.
        const bool both = watched[0].fd >= 0 && watched[1].fd >= 0;
        ::poll(watched, 2, both ? -1 : 10);
        if (signals.Take()) core.RequestStop();
        queue.RunPending();
    }
    queue.Close();

    const bool complete = core.FlushEverything();
    core.StopForwarding();
    if (!complete) core.ReportUnwritten();
    return complete ? 0 : 1;
}

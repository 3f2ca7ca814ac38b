#include "monitor/monitor_core.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "monitor/self_restart.h"
#include "utility/process_util.h"
#include "utility/service_notify.h"

namespace {

constexpr auto kForwardGrace = std::chrono::milliseconds(2000);

}  // namespace

CMonitorCore::CMonitorCore(const CSetting& settings, CForwardConfig forward)
    : m_bind_ip(settings.BindIp),
      m_port(settings.UdpPort),
      m_manager(std::make_unique<CMsgManager>(settings)),
      m_syslog_listens(std::move(forward.syslog)) {
    if (!m_syslog_listens.empty()) {
        m_syslog = std::make_unique<SyslogIntake>(*m_manager, SyslogRoutes::FromSettings(settings));
    }
    if (!forward.target) return;
    CRelay::Options options;
    options.target = *forward.target;
    options.queue_bytes = forward.queue_mib << 20;
    for (int i = 0; i < m_manager->GetChannelCount(); ++i) {
        options.msgids[static_cast<size_t>(i)] = settings.Log[static_cast<size_t>(i)].Prefix;
    }
    options.report = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    m_relay = std::make_unique<CRelay>(std::move(options));
    if (!m_relay->Start()) {
        std::fprintf(stderr, "logvane: forwarding to %s cannot start (no thread)\n",
                     forward.target->ToUrl().c_str());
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
    m_syslog.reset();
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
    UtilsLib::UniqueFd inherited = TakeHandedOver(kEndpointFdVariable);
    const std::optional<uint32_t> drop_reading = TakeHandedOverDropReading();
    m_receiver.SetInheritedEndpoint(UtilsLib::UniqueFd(inherited.Release()), drop_reading);
    // Datagrams that waited in an inherited endpoint through a restart belong after the
    // start line: intake begins once it is queued.
    m_receiver.HoldIntake();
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

std::string CMonitorCore::DescribeEndpoint() const {
    std::string text = "UDP " + m_bind_ip + ":" + std::to_string(m_port & 0xFFFF);
    if (!GetEndpoint().IsOpen()) {
        const std::string why = GetEndpoint().GetOpenError();
        text += ", which could not be opened" + (why.empty() ? "" : ": " + why);
    }
    return text;
}

void CMonitorCore::WriteStartLine() {
    m_manager->WriteStartLine(GetEndpoint().GetRecvBufBefore(), GetEndpoint().GetRecvBufAfter());
    m_receiver.ReleaseIntake();
    std::string error;
    if (m_syslog && !m_syslog->Start(m_syslog_listens, error)) {
        std::fprintf(stderr, "logvane: syslog intake cannot start: %s\n", error.c_str());
        m_syslog.reset();
    }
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
    m_restarting = false;
    m_stopping = true;
    UtilsLib::NotifyServiceManager("STOPPING=1");
    m_receiver.RequestStop();
    m_ticker.RequestStop();
}

void CMonitorCore::RequestRestart() {
    if (m_stopping) return;  // a stop outweighs a restart
    m_restarting = true;
    // Not STOPPING=1: the process stays, and its fresh start says READY=1 again.
    UtilsLib::NotifyServiceManager("RELOADING=1");
    m_receiver.KeepEndpointAtStop();
    m_receiver.RequestStop();
    m_ticker.RequestStop();
}

bool CMonitorCore::OnWorkerStopped() {
    if (++m_acknowledgements != 2) return false;
    StopReceiver();
    if (m_syslog) m_syslog->Stop();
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

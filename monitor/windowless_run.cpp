#include "monitor/windowless_run.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "monitor/main_thread_queue.h"
#include "monitor/monitor_core.h"
#include "monitor/self_restart.h"
#include "monitor/stop_signals.h"
#include "reception/drop_count.h"
#include "settings/setting.h"

int RunWindowless(const CSetting& settings, CForwardConfig forward) {
    CStopSignals signals;
    CMainThreadQueue queue;
    CMonitorCore core(settings, std::move(forward));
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

    std::fprintf(stderr, "logvane: logs go to %s (%s); press Ctrl-C to stop.\n",
                 settings.LogRoot.c_str(), core.DescribeEndpoint().c_str());

    // Lost datagrams are said on stderr at once, then at most once a minute.
    DropReportGate drop_reports;
    auto now_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    auto report_drops = [](uint64_t count, uint64_t total) {
        std::fprintf(stderr, "logvane: %s (%llu since start)\n", DropText(count).c_str(),
                     static_cast<unsigned long long>(total));
    };
    while (!stopped) {
        pollfd watched[2] = {{signals.GetHandle(), POLLIN, 0}, {queue.GetWakeHandle(), POLLIN, 0}};
        // Without the eventfd or the pipe, fall back to looking every 10 ms. A drop marker
        // always brings a tick; a report held back wakes the loop when it is due.
        const bool both = watched[0].fd >= 0 && watched[1].fd >= 0;
        const int64_t report_wait =
            drop_reports.WaitMs(core.GetReceiver().GetDroppedCount(), now_ms());
        int timeout = both ? -1 : 10;
        if (report_wait >= 0 && (timeout < 0 || report_wait < timeout)) {
            timeout = static_cast<int>(report_wait);
        }
        ::poll(watched, 2, timeout);
        switch (signals.Take()) {
            case CStopSignals::Request::kStop:
                core.RequestStop();
                break;
            case CStopSignals::Request::kRestart:
                core.RequestRestart();
                break;
            case CStopSignals::Request::kNone:
                break;
        }
        queue.RunPending();
        const uint64_t dropped = core.GetReceiver().GetDroppedCount();
        if (const auto count = drop_reports.Take(dropped, now_ms())) {
            report_drops(*count, dropped);
        }
    }
    queue.Close();
    // What the last minute held back is said at the stop.
    const uint64_t dropped = core.GetReceiver().GetDroppedCount();
    if (const auto count = drop_reports.TakeRest(dropped)) report_drops(*count, dropped);

    const bool complete = core.FlushEverything();
    core.StopForwarding();
    if (!complete) core.ReportUnwritten();
    if (core.IsRestarting()) {
        // Lines that could not be written were said above; the fresh start goes on anyway,
        // since ending here would lose the datagrams waiting in the endpoint as well.
        std::fprintf(stderr, "logvane: restarting\n");
        UtilsLib::UniqueFd endpoint = core.TakeEndpoint();
        HandOverEndpoint(UtilsLib::UniqueFd(endpoint.Release()),
                         core.GetReceiver().GetLastDropReading());
        return kRunRestart;
    }
    return complete ? 0 : 1;
}

#include "monitor/windowless_run.h"

#include <poll.h>

#include <cstdio>
#include <string>
#include <utility>

#include "monitor/main_thread_queue.h"
#include "monitor/monitor_core.h"
#include "monitor/self_restart.h"
#include "monitor/stop_signals.h"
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

    const CUDPSocket& endpoint = core.GetEndpoint();
    std::string not_open;
    if (!endpoint.IsOpen()) {
        const std::string why = endpoint.GetOpenError();
        not_open = ", which could not be opened" + (why.empty() ? "" : ": " + why);
    }
    std::fprintf(stderr, "logvane: logs go to %s (UDP %s:%d%s); press Ctrl-C to stop.\n",
                 settings.LogRoot.c_str(), settings.BindIp.c_str(), settings.UdpPort & 0xFFFF,
                 not_open.c_str());

    while (!stopped) {
        pollfd watched[2] = {{signals.GetHandle(), POLLIN, 0}, {queue.GetWakeHandle(), POLLIN, 0}};
        // Without the eventfd or the pipe, fall back to looking every 10 ms.
        const bool both = watched[0].fd >= 0 && watched[1].fd >= 0;
        ::poll(watched, 2, both ? -1 : 10);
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
    }
    queue.Close();

    const bool complete = core.FlushEverything();
    core.StopForwarding();
    if (!complete) core.ReportUnwritten();
    if (core.IsRestarting()) {
        // Lines that could not be written were said above; the fresh start goes on anyway,
        // since ending here would lose the datagrams waiting in the endpoint as well.
        std::fprintf(stderr, "logvane: restarting\n");
        HandOver(core.TakeEndpoint(), kEndpointFdVariable);
        return kRunRestart;
    }
    return complete ? 0 : 1;
}

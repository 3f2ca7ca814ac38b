#include "monitor/windowless_run.h"

#include <poll.h>

#include <cstdio>
#include <string>
#include <utility>

#include "monitor/main_thread_queue.h"
#include "monitor/monitor_core.h"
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

    std::fprintf(stderr, "logvane: logs go to %s (%s); press Ctrl-C to stop.\n",
                 settings.LogRoot.c_str(), core.DescribeEndpoint().c_str());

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

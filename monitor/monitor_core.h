#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "monitor/forward_config.h"
#include "reception/msg_manager.h"
#include "reception/receiver.h"
#include "reception/syslog_intake.h"
#include "reception/ticker.h"
#include "relay/relay.h"
#include "settings/setting.h"

// The monitor without its window: the message manager with one log file writer per channel,
// the receive worker and the tick worker, and the order in which they start and stop.
//
// Start (controlling thread = the window thread, or the main thread without a window):
//   CMonitorCore core(GetSetting(), forward); // after LoadSettings
//   core.GetManager().SetPageBuffer(i, ...)  // pages, if any
//   core.Start(tick, on_stopped);            // receive thread, wait for the endpoint (<= 2 s),
//                                            // start line, tick thread
// Each tick delivery must run, on the controlling thread and before it returns, the page work
// (if any) and then core.OnTick(). Stop:
//   core.RequestStop();                      // the Exit command; returns at once
//   ... each worker calls on_stopped once; deliver each to the controlling thread and call
//   core.OnWorkerStopped() there; on the second it returns true: both threads have ended and
//   the stop line is queued. Destroying the core then writes every pending line.
class CMonitorCore {
public:
    using Tick = CTicker::Tick;
    using Notify = CWorkerControl::Notify;

    // Longest wait for the endpoint to open at start-up.
    static constexpr uint32_t kOpenWaitMs = 2000;

    // Copies what it needs of `settings` (channels, BindIp, UdpPort) and makes the message
    // manager with one CLogFile per channel below LogMax. When `forward` names a collector,
    // starts the relay's thread and hands it every line written to a log file (a relay that
    // cannot start is said on stderr; the monitor then runs without it). Starts no worker; the
    // syslog intake of `forward.syslog` starts with the start line.
    explicit CMonitorCore(const CSetting& settings, CForwardConfig forward = {});
    // Stops whatever still runs (receive thread, then tick thread; the tick delivery must not
    // wait for the controlling thread any more at this point), then destroys the manager,
    // which writes out every channel's pending lines.
    virtual ~CMonitorCore();
    CMonitorCore(const CMonitorCore&) = delete;
    CMonitorCore& operator=(const CMonitorCore&) = delete;

    CMsgManager& GetManager() { return *m_manager; }
    // The syslog intake; nullptr unless it runs.
    const SyslogIntake* GetSyslogIntake() const { return m_syslog.get(); }
    // The UDP endpoint; IsOpen() and the buffer sizes may be read from any thread.
    const CUDPSocket& GetEndpoint() const { return m_receiver.GetEndpoint(); }
    const CReceiver& GetReceiver() const { return m_receiver; }
    // Where lines are received, for a user: "UDP 127.0.0.1:5588", and when the endpoint is not
    // open, ", which could not be opened: <the system's reason>" after it.
    std::string DescribeEndpoint() const;

    // The whole start: StartReceiver, WaitForEndpoint, WriteStartLine, StartTicker.
    void Start(Tick tick, Notify on_stopped);

    // The single steps of Start, for a caller that does something in between.
    // StartReceiver: starts the receive thread unless it runs. False when no thread was made.
    // After a restart the thread keeps the endpoint the process inherited (self_restart.h)
    // when it is still the configured one.
    bool StartReceiver(Notify on_stopped);
    // Sleeps in short steps (at least once) until the endpoint is open, at most kOpenWaitMs.
    // True when it is open.
    bool WaitForEndpoint();
    // The start line into every channel, with the endpoint's two receive buffer sizes (the
    // receive thread takes datagrams only from then on); then starts the syslog intake when
    // listeners were given (one that cannot start is said on stderr, with its address and the
    // cause; the monitor then runs without it); then tells a service manager that waits for it
    // (NotifyServiceManager) that the monitor is ready.
    void WriteStartLine();
    // StartTicker: starts the tick thread unless it runs. False when no thread was made. The
    // thread delivers `tick` only when there is work for it (CMsgManager::NeedsTick): lines
    // waiting for a page or a file, a flush or retention pass running or due.
    bool StartTicker(Tick tick, Notify on_stopped);

    // The Exit command: tells a service manager that the stop begins, asks both workers to
    // stop (receiver first); returns at once. After RequestRestart it turns the restart into
    // a stop.
    void RequestStop();
    // The Restart command (ignored once a stop was asked for): the same stop, but the service
    // manager hears that the monitor reloads, and the receive thread leaves the endpoint open for
    // TakeEndpoint.
    void RequestRestart();
    // True after RequestRestart (and no RequestStop since).
    bool IsRestarting() const { return m_restarting; }
    // After the stop of a restart: the endpoint, still open, with whatever waits in it.
    UtilsLib::UniqueFd TakeEndpoint() { return m_receiver.TakeEndpoint(); }
    // One "worker stopped" acknowledgement, on the controlling thread. On exactly the second
    // one: StopReceiver, the syslog intake's stop, StopTicker, WriteStopLine, and returns true (the
    // caller then closes).
    bool OnWorkerStopped();
    // StopReceiver / StopTicker: run := 0 and wait until the thread has ended.
    void StopReceiver() { m_receiver.Stop(); }
    void StopTicker() { m_ticker.Stop(); }

    // The file work of one tick: one step of the log writers' schedule. Controlling thread.
    void OnTick();

    // Writes every pending line now, trying up to `attempts` passes 100 ms apart while some
    // cannot be written. True when nothing is left unwritten. Controlling thread, after stop.
    bool FlushEverything(int attempts = 3);
    // Prints one line on stderr for each channel with lines left unwritten: the file they
    // belong to and why the last write failed. Controlling thread, after FlushEverything.
    void ReportUnwritten();

    // When lines are forwarded: gives the relay at most 2 s to send what waits, then prints
    // on stderr what was sent, not sent and dropped. Once; after the stop line. The
    // destructor does it if nobody did.
    void StopForwarding();

private:
    std::string m_bind_ip;
    int m_port = 0;
    int m_acknowledgements = 0;
    bool m_restarting = false;
    bool m_stopping = false;
    std::unique_ptr<CRelay> m_relay;  // only when forwarding; outlives the manager's sink
    std::unique_ptr<CMsgManager> m_manager;
    std::vector<SyslogListen> m_syslog_listens;
    std::unique_ptr<SyslogIntake> m_syslog;  // only while it runs; goes before the manager
    CReceiver m_receiver;
    CTicker m_ticker;
};

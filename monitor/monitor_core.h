#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "reception/msg_manager.h"
#include "reception/receiver.h"
#include "reception/ticker.h"
#include "relay/forward_target.h"
#include "relay/relay.h"
#include "settings/setting.h"

// Forwarding of every logged line to a syslog collector. It is configured on the command line
// only, never in the settings file.
struct CForwardConfig {
    std::optional<CForwardTarget> target;  // none: no forwarding
    size_t queue_mib = 64;                 // bound of the relay's queue, MiB of messages
};

// Reads the option at argv[i] if it is "--forward URL" or "--forward-queue MIB" (the value in
// the next argument, or after '='), into `config`, and moves i onto its value. Returns 1 when
// it took the option, 0 when argv[i] is another option, -1 for a missing or bad value (`error`
// then says what is wrong).
int ReadForwardOption(int argc, char** argv, int& i, CForwardConfig& config, std::string& error);

// The forwarding that CMonitorCore objects made from now on use. Process-wide (each copy of
// the core libraries, the executable's and the window module's, has its own).
void SetForwardConfig(const CForwardConfig& config);

// The monitor without its window: the message manager with one log file writer per channel,
// the receive worker and the tick worker, and the order in which they start and stop.
//
// Start (controlling thread = the window thread, or the main thread without a window):
//   CMonitorCore core(GetSetting());         // after LoadSettings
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
    // manager with one CLogFile per channel below LogMax. Starts nothing.
    explicit CMonitorCore(const CSetting& settings);
    // Stops whatever still runs (receive thread, then tick thread; the tick delivery must not
    // wait for the controlling thread any more at this point), then destroys the manager,
    // which writes out every channel's pending lines.
    virtual ~CMonitorCore();
    CMonitorCore(const CMonitorCore&) = delete;
    CMonitorCore& operator=(const CMonitorCore&) = delete;

    CMsgManager& GetManager() { return *m_manager; }
    // The UDP endpoint; IsOpen() and the buffer sizes may be read from any thread.
    const CUDPSocket& GetEndpoint() const { return m_receiver.GetEndpoint(); }
    const CReceiver& GetReceiver() const { return m_receiver; }

    // The whole start: StartReceiver, WaitForEndpoint, WriteStartLine, StartTicker.
    void Start(Tick tick, Notify on_stopped);

    // The single steps of Start, for a caller that does something in between.
    // StartReceiver: starts the receive thread unless it runs. False when no thread was made.
    bool StartReceiver(Notify on_stopped);
    // Sleeps in short steps (at least once) until the endpoint is open, at most kOpenWaitMs.
    // True when it is open.
    bool WaitForEndpoint();
    // The start line into every channel, with the endpoint's two receive buffer sizes; then
    // tells a service manager that waits for it (NotifyServiceManager) that the monitor is
    // ready.
    void WriteStartLine();
    // StartTicker: starts the tick thread unless it runs. False when no thread was made. The
    // thread delivers `tick` only when there is work for it (CMsgManager::NeedsTick): lines
    // waiting for a page or a file, a flush or retention pass running or due.
    bool StartTicker(Tick tick, Notify on_stopped);

    // The Exit command: tells a service manager that the stop begins, asks both workers to
    // stop (receiver first); returns at once.
    void RequestStop();
    // One "worker stopped" acknowledgement, on the controlling thread. On exactly the second
    // one: StopReceiver, StopTicker, WriteStopLine, and returns true (the caller then closes).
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
    std::unique_ptr<CRelay> m_relay;  // only when forwarding; outlives the manager's sink
    std::unique_ptr<CMsgManager> m_manager;
    CReceiver m_receiver;
    CTicker m_ticker;
};

// Calls from worker threads into one controlling thread that has no event loop of its own
// (the monitor without a window). The controlling thread polls GetWakeHandle() (an eventfd,
// readable while calls wait) together with whatever else it watches, then RunPending().
// Workers use CallBlocking (a tick: waits until it ran) and Post (a "worker stopped").
class CMainThreadQueue {
public:
    CMainThreadQueue();
    ~CMainThreadQueue();
    CMainThreadQueue(const CMainThreadQueue&) = delete;
    CMainThreadQueue& operator=(const CMainThreadQueue&) = delete;

    // Queues `call` and waits until the controlling thread has run it, or until Close().
    void CallBlocking(std::function<void()> call);
    // Queues `call` and returns at once (dropped after Close()).
    void Post(std::function<void()> call);
    // Controlling thread: runs every queued call in order, without waiting. How many ran.
    int RunPending();
    // Readable while calls wait (-1 when no eventfd could be made: then poll with a timeout).
    int GetWakeHandle() const { return m_event_fd; }
    // Ends the queue: waiting and later CallBlocking calls return without running.
    void Close();

private:
    struct Entry {
        std::function<void()> call;
        bool blocking = false;
    };
    void Signal();

    int m_event_fd = -1;
    std::mutex m_lock;
    std::condition_variable m_ran;
    std::deque<Entry> m_entries;
    uint64_t m_queued = 0;  // blocking calls queued so far
    uint64_t m_done = 0;    // blocking calls run (or dropped) so far, in queue order
    bool m_closed = false;
};

// Exclusive, non-blocking lock that keeps a second monitor of the same user from starting:
// flock on Logvane_for_Mutex.lock in the user's runtime folder ($XDG_RUNTIME_DIR; when that is
// unset, as under cron, ssh or sudo, /run/user/<uid> if it is a folder that belongs to the
// user), else on /tmp/Logvane_for_Mutex-<uid>.lock; held until the object is destroyed or the
// process ends. The descriptor is close-on-exec.
class CInstanceLock {
public:
    CInstanceLock() = default;
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // The path of the lock file for this user.
    static std::string GetLockPath();
    // The same, with the system's runtime folders under `run_user_root` ("/run/user" in use).
    static std::string GetLockPath(const std::string& run_user_root);
    // True when this process now holds the lock; false when another holds it (or the lock
    // file cannot be opened: then starting is not safe either).
    bool TryAcquire();

private:
    int m_fd = -1;
};

// Makes the process safe to run whatever state its launcher left it in: descriptors 0, 1 and 2
// open (on /dev/null when closed), SIGINT, SIGTERM and SIGHUP unblocked (they are the stop
// requests), and SIGXFSZ ignored, so that a file size limit makes a write fail (and its lines
// wait, as on a full disk) instead of ending the process. Call first in main, before anything
// is opened or any thread starts. Programs started later get default signal handling back.
void PrepareProcess();

// Keeps freed heap memory in the process instead of handing it back to the system at once.
// Lines are allocated on the receive thread and freed in bursts on the main thread, and each
// flush builds one large buffer; without this, a flood makes glibc return and re-fault the same
// memory many times a second. Call once, early in main, before any thread starts.
void TuneMemoryForIntake();

// True when the running executable's file name is "logvane", ignoring case (the settings
// file's name follows from it).
bool HasExpectedExecutableName();

// Runs the monitor without a window until SIGINT, SIGTERM or SIGHUP, on the calling (main)
// thread: loads nothing itself; `settings` must be loaded. Prints one line to stderr saying
// where the logs go and how to stop. Returns the process's exit status: 0 when every line was
// written, 1 when some could not be written (a message on stderr says where).
int RunWindowless(const CSetting& settings);

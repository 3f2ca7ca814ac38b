#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/setting.h"
#include "storage/file_container.h"
#include "utility/line_list.h"
#include "utility/safety_str_buffer.h"

// Turns the text of one datagram into the line(s) of one channel and appends them to the
// channel's pending buffers: the log file's (always) and the page's (when a window set one).
//
// Datagram text, read from the left (UTF-8, characters counted as code points):
//   channel marker  the first three characters equal a channel's Prefix + "," (case-sensitive;
//                   lowest channel below LogMax wins); removed. Without one: channel 0, whole.
//   "$@$,"          right after the channel marker: no time stamp, even with a final LF.
//   final LF        asks for the local time stamp "[hh:mm:ss.mmm]:" in front of the line.
//   further LFs     directly before the final one: one empty line each after the message.
// Everything else (CR, inner LFs) stays in the line exactly as sent.

// Lines routed from a number of datagrams, kept per channel so that each buffer takes them
// with one lock (AddBatch) instead of one lock per line. Lines that a buffer could not take yet
// stay here, ahead of later ones, until a later commit.
struct CRouteBatch {
    struct Channel {
        UtilsLib::CLineList file;    // for the log file's pending buffer
        UtilsLib::CLineList page;    // for the page's buffer (only when the channel has one)
        std::vector<int64_t> times;  // receive time of each file line, only with a line sink
        size_t own = 0;              // drop marker lines among the file lines
    };
    std::array<Channel, kChannelCount> channels;
    // The lines of every channel for the merged page, in the order they were routed, each
    // followed by its channel's tag byte (only when the manager has a merged page buffer).
    UtilsLib::CLineList merged;
    uint32_t used = 0;      // bit i set: channel i holds lines
    size_t held = 0;        // file lines held after the last commit
    size_t held_bytes = 0;  // and their text bytes (CLineList::TextBytes)
};

class CMsgManager {
public:
    // Keeps LogMax (bounded to 1..20) and the channel prefixes of `settings`, and makes one
    // CLogFile per channel below LogMax (GetChannelFolder, Prefix, LogSplit, KeepDays; files it
    // leaves go to the archiver when AutoZip is 1) in its file container. Lines go nowhere else
    // until SetPageBuffer.
    explicit CMsgManager(const CSetting& settings);
    // Destroys the file container, which writes out every channel's pending lines once more.
    virtual ~CMsgManager();
    CMsgManager(const CMsgManager&) = delete;
    CMsgManager& operator=(const CMsgManager&) = delete;

    // Lets lines of `channel` also go to `page` (not owned; nullptr: no page). Call it before
    // the receive thread starts and keep the buffer alive until the receive thread has ended.
    void SetPageBuffer(int channel, UtilsLib::CSafetyStrBuffer* page);
    // Lets the lines of every channel also go to `merged` (not owned; nullptr: none), in the
    // order they are routed across channels, each line followed by one byte: its channel's
    // index (0 to 19; see SplitChannelTag). Same lifetime rules as SetPageBuffer.
    void SetMergedPageBuffer(UtilsLib::CSafetyStrBuffer* merged) { m_merged_buffer = merged; }

    // Sees every line that goes to a channel's log file, start and stop lines included, as it
    // is appended to the file's pending buffer, in that file's order, with each line's receive
    // time (milliseconds since the epoch). It runs with that buffer's lock held, on whichever
    // thread appends: it must only copy the lines (the views end with the call) and return.
    // Set it before the receive thread starts; an empty callable sees nothing.
    using LineSink = std::function<void(int channel, const std::vector<std::string_view>& lines,
                                        const std::vector<int64_t>& times_ms)>;
    void SetLineSink(LineSink sink) { m_line_sink = std::move(sink); }

    // Lines appended to the log file buffer of `channel` so far (start, stop and drop lines
    // included); 0 for a channel out of range. Any thread.
    uint64_t GetLineCount(int channel) const;
    // The same without the monitor's own lines (start, stop and drop marker lines): the lines
    // that senders sent. Never more than the lines counted so far, while another thread appends
    // (it may lag behind by the own lines being appended). Any thread.
    uint64_t GetSentLineCount(int channel) const;

    // Number of channels in use (LogMax).
    int GetChannelCount() const { return m_channel_count; }
    // The log file writers, one per channel below LogMax. Used on the window/main thread only.
    CFileContainer& GetFiles() { return m_files; }
    // Text (bytes with line ends) waiting for the log files beyond which the receive thread
    // takes no more datagrams until the files catch up (the kernel then drops what its buffer
    // cannot hold, and counts it, as in any overload): no input can make the waiting lines
    // outgrow the process's memory, whatever the disk does.
    static constexpr size_t kMaxWaitingFileBytes = size_t{64} << 20;
    // The text bytes waiting in the file buffers of all channels. Any thread may ask.
    size_t GetWaitingFileBytes() const;
    // True when the waiting text, with the lines `held` in a route batch, has reached the
    // limit (kMaxWaitingFileBytes, or what SetWaitingFileLimit set).
    bool IsFileBacklogFull(const CRouteBatch& held) const;
    // Sets the limit in bytes (0: kMaxWaitingFileBytes), before the receive thread starts.
    void SetWaitingFileLimit(size_t bytes);

    // Whether the window has work: lines wait in a page buffer or the file container
    // NeedsTick(). Any thread may ask.
    bool NeedsTick() const;
    // The file pending buffer of `channel` (below GetChannelCount()).
    UtilsLib::CSafetyStrBuffer& GetFileBuffer(int channel);

    // Routes one datagram text (valid UTF-8, already cut at its first NUL) and appends its
    // lines at once. `key` differs from call to call (the receive thread's datagram counter);
    // calls with the same key share one time stamp. Receive thread only.
    void RouteMessage(std::string_view text, uint32_t key);
    // The same, but the lines are collected in `batch`; CommitBatch appends them.
    void RouteToBatch(std::string_view text, uint32_t key, CRouteBatch& batch);
    // Adds to `batch`, in channel 0 after the lines routed so far, the stamped line that says
    // `count` datagrams were dropped by the system ("<stamp>***** 1234 datagrams dropped by the
    // system *****"), for the page and the log file. Receive thread only.
    void AddDropMarker(uint64_t count, CRouteBatch& batch);
    // Appends the lines of `batch` to the buffers, channel by channel, in order. With `wait`
    // false a buffer whose lock another thread holds is skipped and its lines stay in `batch`
    // (the receive thread never waits for a consumer). True when `batch` is empty afterwards.
    bool CommitBatch(CRouteBatch& batch, bool wait = true);
    // Adds one finished line (its stamp included) to `channel` (below GetChannelCount()) of
    // `batch`, received at `time_ms` (milliseconds since the epoch). For a thread other than the
    // receive thread that makes lines of its own: it owns `batch` and commits it.
    void AddLineToBatch(int channel, std::string_view line, int64_t time_ms,
                        CRouteBatch& batch) const;
    // The same for the line `head` + `tail`, which is not built as one string.
    void AddLineToBatch(int channel, std::string_view head, std::string_view tail, int64_t time_ms,
                        CRouteBatch& batch) const;

    // Appends "<stamp>***** Logging Start on Logvane ***** Buff Size:[before] -> [after]" to
    // every channel, each with a stamp of its own moment. Window/main thread, once.
    void WriteStartLine(int before, int after);
    // Appends "<stamp>_____ Logging Stop on Logvane  _____" likewise, once, after both workers
    // have ended.
    void WriteStopLine();

    // The time stamp "[%02d:%02d:%02d.%03d]:" of the current local time / of `now`.
    static std::string FormatTimestamp();
    static std::string FormatTimestamp(const timespec& now);
    // stamp + body when `stamped`, else body alone.
    static std::string ComposeLine(std::string_view body, bool stamped, std::string_view stamp);

private:
    void AddToChannel(int channel, std::string line);
    void AddToMergedPage(int channel, std::string_view line);
    void WriteMarkerLine(const std::string& text);
    const std::string& StampForKey();

    int m_channel_count = 1;
    size_t m_waiting_file_limit = kMaxWaitingFileBytes;
    std::array<std::string, kChannelCount> m_markers;  // Prefix + "," of each channel in use
    CFileContainer m_files;
    std::array<UtilsLib::CSafetyStrBuffer*, kChannelCount> m_file_buffers{};
    std::array<UtilsLib::CSafetyStrBuffer*, kChannelCount> m_page_buffers{};
    UtilsLib::CSafetyStrBuffer* m_merged_buffer = nullptr;
    LineSink m_line_sink;
    std::array<std::atomic<uint64_t>, kChannelCount> m_line_counts{};
    // The own lines among m_line_counts, each counted here before it is counted there.
    std::array<std::atomic<uint64_t>, kChannelCount> m_own_line_counts{};

    // Receive thread only.
    uint32_t m_last_key = 0;
    bool m_stamp_due = false;      // the key changed; the stamp is made when a line needs it
    bool m_key_time_read = false;  // m_key_time holds the current key's receive time
    timespec m_key_time{};
    std::string m_stamp;
    // The local time of the second last formatted, so that most stamps skip localtime_r.
    std::time_t m_stamp_second = -1;
    char m_stamp_hms[16] = {};
};

/*
 * Sorts received texts into channels and carries their lines to the buffers in two steps. Routing
 * and the other adding methods only fill a CRouteBatch; CommitBatch then hands its lists to the
 * merged, page and file buffers and keeps whatever a busy buffer refused. Start and stop lines
 * skip the batch and go straight to the buffers. The line counters, the byte counts and the
 * receive times kept for a line sink have to follow the file lines through both steps.
 */
#include "reception/msg_manager.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "reception/drop_count.h"
#include "utility/string_util.h"

using UtilsLib::CSafetyStrBuffer;
using UtilsLib::CStringUtil;

namespace {

constexpr std::string_view kNoStampMarker = "$@$,";
constexpr const char* kStartText = "***** Logging Start on Logvane ***** Buff Size:[%d] -> [%d]";
constexpr const char* kStopText = "_____ Logging Stop on Logvane  _____";

// Cuts off the part below a millisecond, as the stamps do, so a line's receive time and its stamp
// agree: 42999999 ns is 42 ms in both.
int64_t ToMilliseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

}  // namespace

// The lower bound of 1 means channel 0 exists even with a LogMax of 0, so unmarked text and drop
// markers have somewhere to go; the upper bound keeps the index inside the arrays.
CMsgManager::CMsgManager(const CSetting& settings)
    : m_channel_count(std::clamp(settings.LogMax, 1, kChannelCount)) {
    for (int i = 0; i < m_channel_count; ++i) {
        const CLogSetting& log = settings.Log[i];
        m_markers[i] = log.Prefix + ",";
        CLogFile* file = m_files.Add(std::make_unique<CLogFile>(
            GetChannelFolder(settings, i), log.Prefix, settings.LogSplit, log.KeepDays));
        file->SetArchiveLeftFiles(settings.AutoZip == 1);
        // Points into the CLogFile that the container was just given, so the pointer is good only
        // as long as m_files keeps that file.
        m_file_buffers[i] = &file->Pending();
    }
}

CMsgManager::~CMsgManager() = default;

void CMsgManager::SetPageBuffer(int channel, CSafetyStrBuffer* page) {
    if (channel >= 0 && channel < m_channel_count) m_page_buffers[channel] = page;
}

bool CMsgManager::NeedsTick() const {
    for (int i = 0; i < m_channel_count; ++i) {
        const CSafetyStrBuffer* page = m_page_buffers[static_cast<size_t>(i)];
        if (page != nullptr && page->GetCount() > 0) return true;
    }
    if (m_merged_buffer != nullptr && m_merged_buffer->GetCount() > 0) return true;
    return m_files.NeedsTick();
}

CSafetyStrBuffer& CMsgManager::GetFileBuffer(int channel) { return *m_file_buffers[channel]; }

// Adds up one buffer after another, so while other threads append or drain, the sum is an estimate
// and not a snapshot of one moment.
size_t CMsgManager::GetWaitingFileBytes() const {
    size_t bytes = 0;
    for (int i = 0; i < m_channel_count; ++i) bytes += m_file_buffers[i]->GetTextBytes();
    return bytes;
}

bool CMsgManager::IsFileBacklogFull(const CRouteBatch& held) const {
    // Lines still in the batch are in no file buffer yet; leaving them out would let refused lines
    // pile up there unnoticed. Reaching the limit exactly already counts as full.
    return GetWaitingFileBytes() + held.held_bytes >= m_waiting_file_limit;
}

void CMsgManager::SetWaitingFileLimit(size_t bytes) {
    m_waiting_file_limit = bytes == 0 ? kMaxWaitingFileBytes : bytes;
}

std::string CMsgManager::FormatTimestamp(const timespec& now) {
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    // The result has 15 characters, as in "[09:05:07.042]:", and the milliseconds are cut off, not
    // rounded.
    std::snprintf(text, sizeof(text), "[%02d:%02d:%02d.%03d]:", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

std::string CMsgManager::FormatTimestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return FormatTimestamp(now);
}

std::string CMsgManager::ComposeLine(std::string_view body, bool stamped, std::string_view stamp) {
    std::string line;
    if (stamped) {
        line.reserve(stamp.size() + body.size());
        line.append(stamp);
    }
    line.append(body);
    return line;
}

const std::string& CMsgManager::StampForKey() {
    // Later lines of the same key end here and get the stamp that its first stamped line made.
    if (!m_stamp_due) return m_stamp;
    m_stamp_due = false;
    timespec now = m_key_time;
    // With a line sink, RouteToBatch has already read the clock for this key, and a second reading
    // could put another millisecond into the stamp than the sink is told. Without one, the clock
    // is read here.
    if (!m_key_time_read) clock_gettime(CLOCK_REALTIME, &now);
    // localtime_r is the costly part; within one second only the milliseconds change.
    if (now.tv_sec != m_stamp_second) {
        std::tm local{};
        localtime_r(&now.tv_sec, &local);
        std::snprintf(m_stamp_hms, sizeof(m_stamp_hms), "[%02d:%02d:%02d.", local.tm_hour,
                      local.tm_min, local.tm_sec);
        m_stamp_second = now.tv_sec;
    }
    const int ms = static_cast<int>(now.tv_nsec / 1000000);
    m_stamp.assign(m_stamp_hms);
    // The three digits are written by hand, zeros included: 42 ms gives 0, 4 and 2.
    m_stamp.push_back(static_cast<char>('0' + ms / 100));
    m_stamp.push_back(static_cast<char>('0' + ms / 10 % 10));
    m_stamp.push_back(static_cast<char>('0' + ms % 10));
    m_stamp.append("]:");
    return m_stamp;
}

void CMsgManager::RouteToBatch(std::string_view text, uint32_t key, CRouteBatch& batch) {
    // One stamp per key. It is made only when a line asks for it; until then nothing can tell
    // the difference, and most datagrams of a flood need none.
    if (key != m_last_key) {
        m_last_key = key;
        m_stamp_due = true;
        // A line sink gets every line's receive time; the stamp is made from the same reading.
        m_key_time_read = static_cast<bool>(m_line_sink);
        if (m_key_time_read) clock_gettime(CLOCK_REALTIME, &m_key_time);
    }

    std::string_view msg = text;
    int channel = 0;
    // The marker is looked for in the text as received: its first three code points (all of
    // it when shorter) must equal Prefix + ",".
    const std::string_view head = CStringUtil::Utf8Prefix(text, 3);
    // Channels are tried from the lowest index and the first match ends the search, so with a
    // prefix used twice the higher channel gets nothing by its marker.
    for (int i = 0; i < m_channel_count; ++i) {
        // The whole head must match, so a prefix that is not two characters long behaves
        // differently: "X" makes the marker "X,", which matches the text "X," but not "X,y", whose
        // head is "X,y".
        if (head == m_markers[i]) {
            channel = i;
            msg.remove_prefix(head.size());
            break;
        }
    }

    // The stamp request is taken before the no-stamp marker is looked at; the blank-line feeds
    // are counted only after both.
    bool stamped = false;
    // In "body\n\n\n" the last LF is taken here as the stamp request and the loop below turns the
    // other two into empty lines. Counting first would use up the LF that asks for the stamp.
    if (!msg.empty() && msg.back() == '\n') {
        stamped = true;
        msg.remove_suffix(1);
    }
    // The final LF is already gone at this point, so "$@$,a\n" loses its stamp without gaining an
    // empty line. For a text shorter than the marker, substr returns what there is and the
    // comparison fails.
    if (msg.substr(0, kNoStampMarker.size()) == kNoStampMarker) {
        stamped = false;
        msg.remove_prefix(kNoStampMarker.size());
    }
    size_t extra = 0;
    while (!msg.empty() && msg.back() == '\n') {
        msg.remove_suffix(1);
        ++extra;
    }

    CRouteBatch::Channel& out = batch.channels[channel];
    const std::string_view stamp = stamped ? std::string_view(StampForKey()) : std::string_view();
    out.file.Add(stamp, msg);
    out.file.AddEmpty(extra);
    // One time for the message and one for each empty line: the sink receives lines and times as
    // parallel lists, so their lengths must stay equal.
    if (m_line_sink) out.times.insert(out.times.end(), 1 + extra, ToMilliseconds(m_key_time));
    // Two bytes for the line end are added per line. "body\n\n\n" counts 15 for the stamp, 4 for
    // the text, 2 for its end and 4 for the two empty lines, 25 in all.
    batch.held_bytes += stamp.size() + msg.size() + 2 + 2 * extra;
    if (m_page_buffers[channel] != nullptr) {
        out.page.Add(stamp, msg);
        out.page.AddEmpty(extra);
    }
    if (m_merged_buffer != nullptr) {
        // The tag is passed with its length because channel 0's tag is a NUL byte, which would end
        // a C string before it began.
        const char tag[1] = {static_cast<char>(channel)};
        batch.merged.Add(stamp, msg, std::string_view(tag, 1));
        for (size_t i = 0; i < extra; ++i) batch.merged.Add(std::string_view(tag, 1));
    }
    batch.used |= 1u << channel;
}

void CMsgManager::AddDropMarker(uint64_t count, CRouteBatch& batch) {
    // Reads the clock itself and leaves StampForKey alone, so the stamp shared by the current
    // key's lines is not disturbed.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::string stamp = FormatTimestamp(now);
    const std::string text = DropMarkerText(count);
    CRouteBatch::Channel& out = batch.channels[0];
    out.file.Add(stamp, text);
    if (m_line_sink) out.times.push_back(ToMilliseconds(now));
    batch.held_bytes += stamp.size() + text.size() + 2;
    if (m_page_buffers[0] != nullptr) out.page.Add(stamp, text);
    // Remembered until the file buffer has taken the line, so that CommitBatch can count it as the
    // monitor's own.
    ++out.own;
    // The appended NUL is the tag of channel 0.
    if (m_merged_buffer != nullptr) batch.merged.Add(stamp, text + '\0');
    batch.used |= 1u;
}

// Each list is offered to its buffer on its own, so one buffer may take its lines while another
// keeps them waiting in the batch.
bool CMsgManager::CommitBatch(CRouteBatch& batch, bool wait) {
    auto append = [wait](CSafetyStrBuffer* buffer, UtilsLib::CLineList& lines,
                         const CSafetyStrBuffer::Observer& observer) {
        if (lines.Empty()) return;
        if (buffer == nullptr) {
            // Without a buffer the lines are discarded; kept, they would stop the batch from ever
            // becoming empty.
            lines.Clear();
        } else if (wait) {
            buffer->AddBatch(lines, observer);
        } else {
            buffer->TryAddBatch(lines, observer);
        }
    };
    // Both are rebuilt below from the file lines that remain. Page and merged lines are not part
    // of them.
    batch.held = 0;
    batch.held_bytes = 0;
    // Stands before the loop and does not look at the channel bits, so merged lines refused
    // earlier are offered again even when no channel holds anything.
    append(m_merged_buffer, batch.merged, nullptr);
    for (int i = 0; i < m_channel_count && batch.used != 0; ++i) {
        if ((batch.used & (1u << i)) == 0) continue;
        CRouteBatch::Channel& channel = batch.channels[i];
        const size_t before = channel.file.Count();
        append(m_page_buffers[i], channel.page, nullptr);
        if (m_line_sink && !channel.file.Empty()) {
            append(m_file_buffers[i], channel.file,
                   [this, i, &channel](const std::vector<std::string_view>& lines) {
                       m_line_sink(i, lines, channel.times);
                   });
            // Refused file lines keep their times, since the next commit has to pass both to the
            // sink together.
            if (channel.file.Empty()) channel.times.clear();
        } else {
            append(m_file_buffers[i], channel.file, nullptr);
        }
        // This is 0 when the buffer was busy, so held lines are counted once, in the commit that
        // delivers them.
        const size_t committed = before - channel.file.Count();
        if (committed > 0 && channel.own > 0) {
            // A buffer takes a channel's lines all at once: its own lines went with them.
            m_own_line_counts[i].fetch_add(channel.own, std::memory_order_relaxed);
            channel.own = 0;
        }
        // The release pairs with the acquire in GetSentLineCount: a reader who sees this total
        // also sees the own lines added before it. With three lines, one of them a marker, own
        // grows by 1 before the total grows by 3.
        m_line_counts[i].fetch_add(committed, std::memory_order_release);
        batch.held += channel.file.Count();
        batch.held_bytes += channel.file.TextBytes();
        // The bit stays set while either list holds lines; otherwise the next commit would pass
        // over the channel.
        if (channel.file.Empty() && channel.page.Empty()) batch.used &= ~(1u << i);
    }
    return batch.used == 0 && batch.merged.Empty();
}

void CMsgManager::AddLineToBatch(int channel, std::string_view line, int64_t time_ms,
                                 CRouteBatch& batch) const {
    AddLineToBatch(channel, std::string_view(), line, time_ms, batch);
}

// The text is taken as finished, with no search for markers or line feeds, and `channel` is not
// checked. Only the batch is changed, so the receive thread's stamp state is left alone.
void CMsgManager::AddLineToBatch(int channel, std::string_view head, std::string_view tail,
                                 int64_t time_ms, CRouteBatch& batch) const {
    CRouteBatch::Channel& out = batch.channels[static_cast<size_t>(channel)];
    out.file.Add(head, tail);
    if (m_line_sink) out.times.push_back(time_ms);
    batch.held_bytes += head.size() + tail.size() + 2;
    if (m_page_buffers[static_cast<size_t>(channel)] != nullptr) out.page.Add(head, tail);
    if (m_merged_buffer != nullptr) {
        // The merged page's lines carry their channel in one trailing byte.
        const char tag = static_cast<char>(channel);
        batch.merged.Add(head, tail, std::string_view(&tag, 1));
    }
    batch.used |= 1u << channel;
}

void CMsgManager::RouteMessage(std::string_view text, uint32_t key) {
    CRouteBatch batch;
    RouteToBatch(text, key, batch);
    // This commit waits for the locks, so nothing is left in the local batch when it goes out of
    // scope.
    CommitBatch(batch);
}

uint64_t CMsgManager::GetLineCount(int channel) const {
    if (channel < 0 || channel >= m_channel_count) return 0;
    return m_line_counts[static_cast<size_t>(channel)].load(std::memory_order_relaxed);
}

uint64_t CMsgManager::GetSentLineCount(int channel) const {
    if (channel < 0 || channel >= m_channel_count) return 0;
    // Own lines are counted as own before they are counted at all: reading the total first
    // never finds more lines than were sent.
    const uint64_t all =
        m_line_counts[static_cast<size_t>(channel)].load(std::memory_order_acquire);
    const uint64_t own =
        m_own_line_counts[static_cast<size_t>(channel)].load(std::memory_order_relaxed);
    // An own line may be counted between the two reads. With 3 read as the total and 4 as own, the
    // subtraction would wrap around to a huge number, so the answer is 0.
    return all > own ? all - own : 0;
}

void CMsgManager::AddToMergedPage(int channel, std::string_view line) {
    if (m_merged_buffer == nullptr) return;
    std::string tagged(line);
    tagged += static_cast<char>(channel);
    m_merged_buffer->Add(std::move(tagged));
}

void CMsgManager::AddToChannel(int channel, std::string line) {
    if (m_page_buffers[channel] != nullptr) m_page_buffers[channel]->Add(line);
    AddToMergedPage(channel, line);
    // The file buffer comes last because the line is moved into it; the page and the merged page
    // still need its text.
    m_file_buffers[channel]->Add(std::move(line));
}

void CMsgManager::WriteMarkerLine(const std::string& text) {
    for (int i = 0; i < m_channel_count; ++i) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::string line = FormatTimestamp(now) + text;
        // The own count rises before the total here too, as GetSentLineCount relies on it. Unlike
        // in CommitBatch, both rise before the line is in the buffer.
        m_own_line_counts[static_cast<size_t>(i)].fetch_add(1, std::memory_order_relaxed);
        m_line_counts[static_cast<size_t>(i)].fetch_add(1, std::memory_order_release);
        if (!m_line_sink) {
            AddToChannel(i, std::move(line));
            continue;
        }
        if (m_page_buffers[i] != nullptr) m_page_buffers[i]->Add(line);
        AddToMergedPage(i, line);
        std::vector<std::string> lines{std::move(line)};
        const std::vector<int64_t> times{ToMilliseconds(now)};
        // With a sink the line goes in as a batch of one, because the observer lets the sink see
        // it under the buffer's lock and so in file order, even while the receive thread commits
        // to the same channel.
        m_file_buffers[i]->AddBatch(lines,
                                    [this, i, &times](const std::vector<std::string_view>& l) {
                                        m_line_sink(i, l, times);
                                    });
    }
}

void CMsgManager::WriteStartLine(int before, int after) {
    WriteMarkerLine(CStringUtil::Format(kStartText, before, after));
}

void CMsgManager::WriteStopLine() { WriteMarkerLine(kStopText); }

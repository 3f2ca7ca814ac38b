#include "monitor/grep/merged_grep.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>

#include "monitor/grep/day_file.h"
#include "monitor/grep/text_scanner.h"
#include "monitor/grep/zip_reader.h"
#include "utility/unique_fd.h"

namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int kHalfDayMs = 43'200'000;
constexpr size_t kPieceSize = 128 * 1024;
// A line longer than this is searched in pieces of this size (each counted as one line).
constexpr size_t kMaxLine = 16 * 1024 * 1024;

// One file of a stream: a log file, or an entry of an archive.
struct Source {
    int day = 0;
    int index = 0;
    std::string path;   // the log file, or the archive
    std::string shown;  // what a hit names as its file
    bool in_zip = false;
    size_t entry = 0;
};

int Digit(char c) { return (c >= '0' && c <= '9') ? c - '0' : -1; }

}  // namespace

int ParseLineStamp(std::string_view line) {
    // "[HH:MM:SS.mmm]:"
    if (line.size() < 15 || line[0] != '[' || line[3] != ':' || line[6] != ':' || line[9] != '.' ||
        line[13] != ']' || line[14] != ':') {
        return -1;
    }
    static constexpr size_t kAt[] = {1, 2, 4, 5, 7, 8, 10, 11, 12};
    int d[9];
    for (size_t i = 0; i < 9; ++i) {
        d[i] = Digit(line[kAt[i]]);
        if (d[i] < 0) return -1;
    }
    const int hours = d[0] * 10 + d[1];
    const int minutes = d[2] * 10 + d[3];
    const int seconds = d[4] * 10 + d[5];
    if (hours > 23 || minutes > 59 || seconds > 59) return -1;
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + d[6] * 100 + d[7] * 10 + d[8];
}

class MergedGrep::Stream {
public:
    Stream(const MergedGrepQuery& query, size_t channel, LineFinder& finder, const ErrorSink& error,
           MergedGrepSummary& summary)
        : m_channel(channel), m_finder(finder), m_error(error), m_summary(summary) {
        List(query);
        m_key = m_sources.empty() ? 0 : (m_sources.front().day - 1) * kDayMs;
    }

    bool Finished() const { return m_next_source >= m_sources.size() && !m_open && !HasHit(); }
    bool HasHit() const { return m_hit_front < m_hits.size(); }
    // The earliest time this stream can still hand over.
    int64_t Bound() const { return HasHit() ? m_hits[m_hit_front].time_ms : m_key; }

    // Hands the front hit to `sink` and drops it; the sink's answer.
    bool Pop(const HitSink& sink) {
        const Hit& h = m_hits[m_hit_front++];
        MergedGrepHit hit;
        hit.channel = m_channel;
        hit.file = m_shown;
        hit.line = h.line;
        hit.text = std::string_view(m_buffer.data() + h.begin, h.length);
        hit.time_ms = h.time_ms;
        return sink(hit);
    }

    // Reads and searches the next piece (opening the next file when needed). Only called when
    // no hit is pending, so the buffer may be reused.
    void Advance() {
        m_hits.clear();
        m_hit_front = 0;
        if (!m_open && !OpenNext()) return;
        // Keep the unfinished last line of the previous piece.
        if (m_consumed > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_consumed, m_length - m_consumed);
            m_length -= m_consumed;
            m_consumed = 0;
        }
        if (m_length == m_buffer.size() && m_buffer.size() < kMaxLine) {
            m_buffer.resize(std::min(kMaxLine, m_buffer.size() * 2));
        }
        const long got = ReadSome(m_buffer.data() + m_length, m_buffer.size() - m_length);
        if (got < 0) {
            ++m_summary.errors;
            m_error(m_shown + ": " + m_read_error);
        } else {
            m_length += static_cast<size_t>(got);
            m_summary.bytes += static_cast<uint64_t>(got);
        }
        const bool at_end = got <= 0;
        // Only whole lines, up to the last LF; the rest waits for more (a line longer than
        // kMaxLine is searched in pieces).
        size_t end = m_length;
        if (!at_end) {
            const void* lf = ::memrchr(m_buffer.data(), '\n', m_length);
            if (lf != nullptr) {
                end = static_cast<size_t>(static_cast<const char*>(lf) - m_buffer.data()) + 1;
            } else if (m_length < kMaxLine) {
                end = 0;
            }
        }
        Search(end);
        m_consumed = end;
        if (at_end) {
            m_open = false;
            m_fd.Reset();
            m_length = m_consumed = 0;
        }
    }

private:
    struct Hit {
        uint32_t begin;
        uint32_t length;
        uint64_t line;
        int64_t time_ms;
    };

    void List(const MergedGrepQuery& query) {
        const GrepChannel& channel = query.channels[m_channel];
        std::error_code ec;
        std::filesystem::directory_iterator it(channel.folder, ec);
        if (ec) {
            // A channel that never wrote has no folder yet: nothing to search, no error.
            if (ec != std::errc::no_such_file_or_directory) {
                ++m_summary.errors;
                m_error(channel.folder + ": " + ec.message());
            }
            return;
        }
        std::vector<std::pair<int, int>> logs;
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const auto parsed = ParseDayFileName(name, channel.prefix, query.zip);
            if (!parsed || parsed->day < query.from_day || parsed->day > query.to_day) continue;
            const std::string path = channel.folder + "/" + name;
            if (!parsed->zip) {
                m_sources.push_back({parsed->day, parsed->index, path, path, false, 0});
                logs.emplace_back(parsed->day, parsed->index);
                continue;
            }
            ZipReader zip;
            std::string why;
            if (!zip.Open(path, why)) {
                ++m_summary.errors;
                m_error(path + ": " + why);
                continue;
            }
            for (size_t i = 0; i < zip.Entries().size(); ++i) {
                const std::string& entry = zip.Entries()[i].name;
                const std::string_view base =
                    std::string_view(entry).substr(entry.find_last_of('/') + 1);
                const auto inner = ParseDayFileName(base, channel.prefix, false);
                if (!inner || inner->day < query.from_day || inner->day > query.to_day) continue;
                m_sources.push_back({inner->day, inner->index, path, path + "/" + entry, true, i});
            }
        }
        if (ec) {
            ++m_summary.errors;
            m_error(channel.folder + ": " + ec.message());
        }
        // A file the archiver has packed but not yet deleted is searched once, as the log file.
        std::sort(logs.begin(), logs.end());
        std::erase_if(m_sources, [&logs](const Source& s) {
            return s.in_zip &&
                   std::binary_search(logs.begin(), logs.end(), std::make_pair(s.day, s.index));
        });
        std::sort(m_sources.begin(), m_sources.end(), [](const Source& a, const Source& b) {
            if (a.day != b.day) return a.day < b.day;
            if (a.index != b.index) return a.index < b.index;
            return a.shown < b.shown;
        });
    }

    bool OpenNext() {
        while (m_next_source < m_sources.size()) {
            const Source& source = m_sources[m_next_source++];
            m_shown = source.shown;
            std::string why;
            bool opened = false;
            if (source.in_zip) {
                if (m_zip_path != source.path) {
                    m_zip_path.clear();
                    if (m_zip.Open(source.path, why)) m_zip_path = source.path;
                }
                opened = !m_zip_path.empty() && m_zip.OpenEntry(source.entry, why);
            } else {
                m_fd.Reset(::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
                struct stat st {};
                if (!m_fd.Valid() || ::fstat(m_fd.Get(), &st) != 0) {
                    why = std::strerror(errno);
                } else if (!S_ISREG(st.st_mode)) {
                    why = "not a regular file";
                } else {
                    opened = true;
                }
            }
            if (!opened) {
                m_fd.Reset();
                ++m_summary.errors;
                m_error(m_shown + ": " + why);
                continue;
            }
            m_in_zip = source.in_zip;
            m_file_day = source.day;
            m_day_offset = 0;
            m_last_stamp = -1;
            m_line_no = 0;
            m_first_piece = true;
            m_length = m_consumed = 0;
            if (m_buffer.size() != kPieceSize) {
                m_buffer.assign(kPieceSize, '\0');
                m_buffer.shrink_to_fit();
            }
            m_open = true;
            return true;
        }
        return false;
    }

    long ReadSome(char* out, size_t size) {
        if (m_in_zip) return m_zip.Read(out, size, m_read_error);
        for (;;) {
            const ssize_t got = ::read(m_fd.Get(), out, size);
            if (got >= 0) return static_cast<long>(got);
            if (errno == EINTR) continue;
            m_read_error = std::strerror(errno);
            return -1;
        }
    }

    // Takes a stamp of the file in file order.
    void ApplyStamp(int ms) {
        if (m_last_stamp >= 0 && ms + kHalfDayMs < m_last_stamp && m_day_offset < 0) {
            ++m_day_offset;  // past midnight of the lines written late into this file
        }
        m_last_stamp = ms;
        m_key = std::max(m_key, (m_file_day + m_day_offset) * kDayMs + ms);
    }

    // The day of the first stamps of a file: the day before its name's when they are late in
    // the day and fall back by half a day within the first piece.
    void FindStartDay(size_t end) {
        int first = -1;
        int previous = -1;
        for (size_t at = 0; at < end;) {
            const char* lf =
                static_cast<const char*>(std::memchr(m_buffer.data() + at, '\n', end - at));
            const size_t line_end = lf ? static_cast<size_t>(lf - m_buffer.data()) : end;
            const int ms = ParseLineStamp(std::string_view(m_buffer.data() + at, line_end - at));
            if (ms >= 0) {
                if (first < 0) {
                    first = ms;
                    if (first < kHalfDayMs) break;
                } else if (ms + kHalfDayMs < previous) {
                    m_day_offset = -1;
                    break;
                }
                previous = ms;
            }
            at = line_end + 1;
        }
        m_key = std::max(m_key, (m_file_day + m_day_offset) * kDayMs);
    }

    // Examines the line starting at `line_begin`, then the lines before it back to
    // m_examined, for the last stamp, and takes it; returns the stream's time there.
    int64_t TimeAt(size_t line_begin, size_t end) {
        size_t at = line_begin;
        for (;;) {
            const int ms = ParseLineStamp(std::string_view(m_buffer.data() + at, end - at));
            if (ms >= 0) {
                ApplyStamp(ms);
                break;
            }
            if (at == 0 || at <= m_examined) break;
            // The line before `at` ends with the LF at at - 1 and starts after the LF before.
            const void* lf = at > 1 ? ::memrchr(m_buffer.data(), '\n', at - 1) : nullptr;
            const size_t previous =
                lf ? static_cast<size_t>(static_cast<const char*>(lf) - m_buffer.data()) + 1 : 0;
            if (previous < m_examined) break;
            at = previous;
        }
        m_examined = std::max(m_examined, line_begin + 1);
        return m_key;
    }

    void Search(size_t end) {
        m_examined = 0;
        if (m_first_piece && end > 0) {
            FindStartDay(end);
            m_first_piece = false;
        }
        size_t counted = 0;
        const std::string_view text(m_buffer.data(), end);
        m_finder.FindLines(text, [&](size_t begin, size_t line_end) {
            m_line_no += grepsearch::CountLineFeeds(text.data() + counted, text.data() + begin);
            counted = begin;
            size_t length = line_end - begin;
            if (length > 0 && text[line_end - 1] == '\r') --length;
            m_hits.push_back({static_cast<uint32_t>(begin), static_cast<uint32_t>(length),
                              m_line_no + 1, TimeAt(begin, end)});
            return true;
        });
        m_line_no += grepsearch::CountLineFeeds(text.data() + counted, text.data() + text.size());
        m_summary.hits += m_hits.size();
        if (end > 0) {
            // The stream's time at the end of the piece: the last line's stamp, or the last
            // stamp before it.
            const size_t last = text[end - 1] == '\n' ? end - 1 : end;
            const void* lf = last > 0 ? ::memrchr(text.data(), '\n', last) : nullptr;
            TimeAt(lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1 : 0,
                   end);
        }
    }

    size_t m_channel;
    LineFinder& m_finder;
    const ErrorSink& m_error;
    MergedGrepSummary& m_summary;

    std::vector<Source> m_sources;
    size_t m_next_source = 0;
    bool m_open = false;
    bool m_in_zip = false;
    UtilsLib::UniqueFd m_fd;
    ZipReader m_zip;
    std::string m_zip_path;  // the archive m_zip holds open
    std::string m_shown;
    std::string m_read_error;

    std::vector<char> m_buffer;
    size_t m_length = 0;     // bytes in the buffer
    size_t m_consumed = 0;   // bytes searched (whole lines); the rest waits for the next piece
    size_t m_examined = 0;   // line starts below this were examined for stamps in this piece
    uint64_t m_line_no = 0;  // lines of the file before the buffer's first byte, then counted on
    bool m_first_piece = false;

    int m_file_day = 0;
    int m_day_offset = 0;
    int m_last_stamp = -1;
    int64_t m_key = 0;  // the stream's time so far; never goes back

    std::vector<Hit> m_hits;
    size_t m_hit_front = 0;
};

MergedGrep::MergedGrep(MergedGrepQuery query)
    : m_query(std::move(query)), m_finder(m_query.what, m_query.options) {}

MergedGrep::~MergedGrep() = default;

MergedGrepSummary MergedGrep::Run(const HitSink& hit, const ErrorSink& error) {
    MergedGrepSummary summary;
    if (!Error().empty()) return summary;
    std::vector<std::unique_ptr<Stream>> streams;
    for (size_t i = 0; i < m_query.channels.size(); ++i) {
        streams.push_back(std::make_unique<Stream>(m_query, i, m_finder, error, summary));
    }
    // The streams not finished, as a min-heap on (the earliest time the stream can still hand
    // over, its index): on equal times the channel listed first goes first. Only the stream
    // taken from the top changes its time, so it alone goes back in.
    using Entry = std::pair<int64_t, size_t>;
    std::vector<Entry> heap;
    for (size_t i = 0; i < streams.size(); ++i) {
        if (!streams[i]->Finished()) heap.emplace_back(streams[i]->Bound(), i);
    }
    const auto later = std::greater<Entry>();
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        if (m_cancel != nullptr && m_cancel->load(std::memory_order_relaxed)) {
            summary.cancelled = true;
            break;
        }
        std::pop_heap(heap.begin(), heap.end(), later);
        const size_t index = heap.back().second;
        heap.pop_back();
        Stream& next = *streams[index];
        if (next.HasHit()) {
            // Its hits go on in a row as long as no other stream could go before them.
            bool stopped = false;
            do {
                if (!next.Pop(hit)) {
                    stopped = true;
                    break;
                }
            } while (next.HasHit() && (heap.empty() || Entry(next.Bound(), index) < heap.front()));
            if (stopped) {
                summary.stopped = true;
                break;
            }
        } else {
            if (m_before_read) m_before_read();
            next.Advance();
        }
        if (!next.Finished()) {
            heap.emplace_back(next.Bound(), index);
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    return summary;
}

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "monitor/grep/text_scanner.h"

// The search behind CGrep: finds the lines of one file that hold a text and formats them as
// result lines "name(line):text" + CR LF. Lines end at CR LF, lone CR or lone LF and are counted
// from 1; the piece after the last line end is a line too, even when empty. Only the first
// occurrence of the text in a line is examined; with whole word on, that occurrence must not
// touch an ASCII letter or digit on either side (every other byte, '_' and every byte of a
// non-ASCII character included, separates words). Without match case, A to Z and a to z are
// the same; no other byte is folded.
namespace grepsearch {

// Receives the formatted result lines in large pieces; false when they could not be stored,
// which stops the search.
using GrepSink = std::function<bool(std::string_view)>;

// Told after every piece of a file read: bytes of the current search read so far, in total.
using GrepBytesRead = std::function<void(uint64_t bytes)>;

enum class GrepStatus {
    kDone,        // the file was searched (or could not be read, and counts as empty)
    kCancelled,   // the cancel flag was seen set
    kSinkFailed,  // the sink refused a piece
};

// Searches files for one text with fixed options. Memory use is one read buffer (about
// 256 KiB, more only for a very long search text) and the pending output, whatever the size of a
// file or the length of its lines: a file is read in pieces, cut after the last line end.
class GrepSearcher {
public:
    GrepSearcher(std::string_view find_what, bool whole_word, bool match_case);
    ~GrepSearcher();
    GrepSearcher(const GrepSearcher&) = delete;
    GrepSearcher& operator=(const GrepSearcher&) = delete;

    // Optional: result lines are handed to `sink` whenever about `flush_size` bytes are
    // pending, and at Finish(). Without a sink they collect in Output().
    void SetSink(GrepSink sink, size_t flush_size = size_t{1} << 20);
    // Optional: checked between pieces; when it is set the search stops with kCancelled.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    void SetBytesRead(GrepBytesRead bytes_read) { m_bytes_read = std::move(bytes_read); }

    // Appends the hits of the file at `path` under the name `name`. A file that cannot be
    // opened, or that is no regular file (a FIFO, a device), is searched as empty text; a read
    // error ends the file there.
    GrepStatus SearchFile(const std::string& path, std::string_view name);

    // Hands the pending output to the sink; false when the sink refused it.
    bool Finish();

    uint64_t Hits() const { return m_hits; }
    uint64_t BytesRead() const { return m_bytes_total; }
    // The pending output (all of it when there is no sink).
    const std::string& Output() const { return m_out; }

    // For tests: the size of the read buffer (at least a few times the search text is kept
    // anyway), and whether the plain byte-by-byte scanners replace the vector ones.
    void SetBufferSizeForTest(size_t size);
    static void UsePortableScannersForTest(bool portable);

private:
    enum class Mode { kSearch, kSkip, kEmit };
    struct FileState;

    bool IsWholeWord(const char* at) const;
    bool ProcessLines(FileState& f, size_t start, size_t end);
    bool ProcessLongLine(FileState& f, size_t& start);
    bool ContinueLine(FileState& f, size_t& start);
    void BeginHit(FileState& f, uint64_t line_no);
    bool EmitHitLine(FileState& f, size_t t);
    bool EmitPrefixFromFile(FileState& f, uint64_t from, uint64_t to);
    void EmitText(std::string_view text);
    bool EndHit();
    bool MaybeFlush();

    TextScanner m_scanner;
    bool m_whole_word;
    bool m_never_matches;  // a text holding a line end is in no line

    size_t m_buffer_size;
    // m_buffer_size + guard and padding bytes, allocated by the first search.
    std::unique_ptr<char[]> m_storage;
    std::string m_scratch;  // for re-reading the start of a very long hit line

    std::string m_out;
    std::string m_utf8_hold;  // an unfinished UTF-8 sequence of a hit line being streamed
    GrepSink m_sink;
    size_t m_flush_size = size_t{1} << 20;
    const std::atomic<bool>* m_cancel = nullptr;
    GrepBytesRead m_bytes_read;
    uint64_t m_hits = 0;
    uint64_t m_bytes_total = 0;
    bool m_sink_failed = false;
};

}  // namespace grepsearch

// How the search stays fast and exact.
//
// A file is read into one buffer in large pieces. The piece is cut after its last line end; the
// unfinished line after it moves to the front of the buffer and the next piece is read behind
// it. Within the complete lines the text is searched over the whole piece at once, not line by
// line, by the shared TextScanner (text_scanner.h): a vector scan compares two chosen bytes of the
// text (the rarest ones by a table of typical log text) at their offsets for 32 positions at a
// time, and only positions where both agree are compared in full. Line ends are counted only up to
// each occurrence (a vector count of LF and of CR not followed by LF), and after an occurrence the
// rest of its line is skipped, so only the first occurrence in each line is ever examined. The
// whole-word test looks at the bytes on either side; a line end, the file start and the file end
// are no word characters, so the bytes around an occurrence need no further bounds.
//
// A line longer than the buffer is searched in pieces as well: the buffer keeps only the last
// bytes that could start an occurrence (plus the one before it, for the whole-word test) and
// remembers where the line started in the file. When such a line turns out to be a hit, its
// start is read again from the file and the rest is copied through as it is read, so memory
// stays one buffer whatever the file holds.
//
// Hit lines go out as valid UTF-8, as every text file of the program is read: an invalid
// sequence becomes U+FFFD. Bytes are searched as they are, so a search text holding U+FFFD finds
// only that character as stored.

#include "monitor/grep/grep_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "monitor/grep/text_scanner.h"
#include "utility/string_util.h"
#include "utility/unique_fd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GREP_HAVE_AVX2 1
#else
#define GREP_HAVE_AVX2 0
#endif

namespace grepsearch {

namespace {

constexpr size_t kDefaultBufferSize = size_t{1} << 18;
// Bytes before the buffer (the guard line end) and after it (a sentinel and room for the
// vector loads that look one byte ahead).
constexpr size_t kGuard = 64;
constexpr size_t kPadding = 64;

inline bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

inline bool IsWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return static_cast<unsigned>((u | 0x20) - 'a') < 26u || static_cast<unsigned>(u - '0') < 10u;
}

// The plain scanners: correct everywhere, used where no vector unit is known.

size_t CountLineEndsPortable(const char* from, const char* to) {
    size_t count = 0;
    for (const char* p = from; p < to; ++p) {
        count += *p == '\n' || (*p == '\r' && p[1] != '\n');
    }
    return count;
}

#if GREP_HAVE_AVX2
// Line ends among the 32 bytes at `p` whose bits are set in `keep`; reads 33 bytes.
__attribute__((target("avx2,popcnt"))) inline size_t CountBlockLineEnds(const char* p,
                                                                        unsigned keep) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // The byte after each one: a CR followed by LF is one line end, counted at its LF.
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const auto lfs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
    const auto crs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)));
    const auto lf_next = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(next, lf)));
    return static_cast<size_t>(__builtin_popcount(lfs & keep) +
                               __builtin_popcount(crs & ~lf_next & keep));
}

__attribute__((target("avx2,popcnt"))) size_t CountLineEndsAvx2(const char* from, const char* to) {
    size_t count = 0;
    const char* p = from;
    for (; to - p >= 32; p += 32) count += CountBlockLineEnds(p, ~0u);
    // The rest as one more block, with the bytes from `to` on masked out: the buffer's padding
    // makes the loads safe.
    if (p < to) count += CountBlockLineEnds(p, (1u << (to - p)) - 1);
    return count;
}
#endif

size_t CountLineEnds(const char* from, const char* to) {
#if GREP_HAVE_AVX2
    if (UseVectorScanners()) return CountLineEndsAvx2(from, to);
#endif
    return CountLineEndsPortable(from, to);
}

// The first CR or LF in [from, to), or `to`.
size_t FindLineEndPortable(const char* base, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (IsLineEnd(base[i])) return i;
    }
    return to;
}

// Just after the last CR or LF in [from, to), or kNotFound when there is none.
size_t FindLineStartPortable(const char* base, size_t from, size_t to) {
    for (size_t i = to; i > from; --i) {
        if (IsLineEnd(base[i - 1])) return i;
    }
    return kNotFound;
}

#if GREP_HAVE_AVX2
__attribute__((target("avx2,bmi"))) inline unsigned LineEndMask(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                             _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')))));
}

__attribute__((target("avx2,bmi"))) size_t FindLineEndAvx2(const char* base, size_t from,
                                                           size_t to) {
    size_t i = from;
    for (; to - i >= 32 && i < to; i += 32) {
        if (const unsigned mask = LineEndMask(base + i))
            return i + static_cast<size_t>(__builtin_ctz(mask));
    }
    return FindLineEndPortable(base, i, to);
}

__attribute__((target("avx2,bmi"))) size_t FindLineStartAvx2(const char* base, size_t from,
                                                             size_t to) {
    size_t i = to;
    for (; i - from >= 32 && i > from; i -= 32) {
        if (const unsigned mask = LineEndMask(base + i - 32)) {
            return i - 32 + static_cast<size_t>(32 - __builtin_clz(mask));
        }
    }
    return FindLineStartPortable(base, from, i);
}
#endif

size_t FindLineEnd(const char* base, size_t from, size_t to) {
#if GREP_HAVE_AVX2
    if (UseVectorScanners()) return FindLineEndAvx2(base, from, to);
#endif
    return FindLineEndPortable(base, from, to);
}

size_t FindLineStart(const char* base, size_t from, size_t to) {
#if GREP_HAVE_AVX2
    if (UseVectorScanners()) return FindLineStartAvx2(base, from, to);
#endif
    return FindLineStartPortable(base, from, to);
}

// The pending bytes of `text` to keep back when it is one piece of a longer line: an unfinished
// UTF-8 sequence at its end must be judged together with the bytes that follow.
size_t Utf8TailToHold(std::string_view text) {
    size_t i = text.size();
    for (int back = 0; back < 4 && i > 0; ++back) {
        const auto c = static_cast<unsigned char>(text[i - 1]);
        if (c < 0x80) return 0;
        --i;
        if ((c & 0xC0) != 0x80) return text.size() - i;  // a lead (or invalid) byte
    }
    return 0;
}

#if GREP_HAVE_AVX2
__attribute__((target("avx2"))) bool IsAsciiAvx2(std::string_view text) {
    size_t i = 0;
    for (; i + 32 <= text.size(); i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
        if (_mm256_movemask_epi8(v) != 0) return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}
#endif

bool IsAscii(std::string_view text) {
#if GREP_HAVE_AVX2
    if (UseVectorScanners()) return IsAsciiAvx2(text);
#endif
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

void AppendValidUtf8(std::string& out, std::string_view text) {
    if (IsAscii(text) || UtilsLib::CStringUtil::IsValidUtf8(text)) {
        out.append(text);
    } else {
        out += UtilsLib::CStringUtil::ToValidUtf8(text);
    }
}

}  // namespace

struct GrepSearcher::FileState {
    int fd = -1;
    std::string_view name;
    char* base = nullptr;   // base[-1] is a line end, base[len] a NUL
    size_t len = 0;         // bytes in the buffer
    uint64_t file_off = 0;  // file offset of base[0]
    bool eof = false;
    bool done = false;        // the last line has been examined
    bool swallow_lf = false;  // the last line ended at a CR that was the last byte read
    Mode mode = Mode::kSearch;
    uint64_t line_no = 1;      // the line being searched, skipped or copied
    uint64_t line_start = 0;   // its file offset
    uint64_t search_from = 0;  // file offset where occurrences in it remain to be looked for
};

GrepSearcher::GrepSearcher(std::string_view find_what, bool whole_word, bool match_case)
    : m_scanner(find_what, match_case),
      m_whole_word(whole_word),
      m_never_matches(find_what.find_first_of("\r\n") != std::string_view::npos) {
    SetBufferSizeForTest(kDefaultBufferSize);
}

GrepSearcher::~GrepSearcher() = default;

void GrepSearcher::SetSink(GrepSink sink, size_t flush_size) {
    m_sink = std::move(sink);
    m_flush_size = flush_size;
}

void GrepSearcher::SetBufferSizeForTest(size_t size) {
    // A piece must hold a good deal more than the text, or long lines would barely advance.
    m_buffer_size = std::max(size, 4 * (m_scanner.Size() + 2));
    m_storage.reset();  // allocated by the first search
}

void GrepSearcher::UsePortableScannersForTest(bool portable) { UsePortableScanners(portable); }

bool GrepSearcher::IsWholeWord(const char* at) const {
    // at[-1] and at[n] always exist: the guard line end before the buffer, the NUL after the
    // data, or a byte of the line or its line end.
    return !IsWordByte(at[-1]) && !IsWordByte(at[m_scanner.Size()]);
}

bool GrepSearcher::MaybeFlush() {
    if (m_sink && !m_sink_failed && m_out.size() >= m_flush_size) {
        if (!m_sink(m_out)) m_sink_failed = true;
        m_out.clear();
    }
    return !m_sink_failed;
}

bool GrepSearcher::Finish() {
    if (m_sink && !m_sink_failed && !m_out.empty()) {
        if (!m_sink(m_out)) m_sink_failed = true;
        m_out.clear();
    }
    return !m_sink_failed;
}

// Starts the result line of the hit in f's current line and copies that line from its start
// (which may lie in earlier pieces, re-read from the file) up to buffer index `t`.
bool GrepSearcher::EmitHitLine(FileState& f, size_t t) {
    BeginHit(f, f.line_no);
    if (f.line_start >= f.file_off) {
        const size_t from = static_cast<size_t>(f.line_start - f.file_off);
        EmitText(std::string_view(f.base + from, t - from));
        return true;
    }
    if (!EmitPrefixFromFile(f, f.line_start, f.file_off)) return false;
    EmitText(std::string_view(f.base, t));
    return true;
}

void GrepSearcher::BeginHit(FileState& f, uint64_t line_no) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, line_no);
    (void)ec;
    m_out.append(f.name);
    m_out += '(';
    m_out.append(digits, end);
    m_out += "):";
    m_utf8_hold.clear();
}

void GrepSearcher::EmitText(std::string_view text) {
    if (!m_utf8_hold.empty()) {
        m_utf8_hold.append(text);
        const size_t hold = Utf8TailToHold(m_utf8_hold);
        AppendValidUtf8(m_out, std::string_view(m_utf8_hold).substr(0, m_utf8_hold.size() - hold));
        m_utf8_hold.erase(0, m_utf8_hold.size() - hold);
        return;
    }
    const size_t hold = Utf8TailToHold(text);
    AppendValidUtf8(m_out, text.substr(0, text.size() - hold));
    m_utf8_hold.assign(text.substr(text.size() - hold));
}

bool GrepSearcher::EndHit() {
    if (!m_utf8_hold.empty()) AppendValidUtf8(m_out, m_utf8_hold);
    m_utf8_hold.clear();
    m_out += "\r\n";
    ++m_hits;
    return MaybeFlush();
}

bool GrepSearcher::EmitPrefixFromFile(FileState& f, uint64_t from, uint64_t to) {
    // The start of a hit line that no longer is in the buffer; if the file changed meanwhile,
    // whatever can still be read is taken.
    m_scratch.resize(size_t{1} << 16);
    while (from < to) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(to - from, m_scratch.size()));
        const ssize_t got = ::pread(f.fd, m_scratch.data(), want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        EmitText(std::string_view(m_scratch.data(), static_cast<size_t>(got)));
        from += static_cast<uint64_t>(got);
        if (!MaybeFlush()) return false;
    }
    return true;
}

// Moves on to the line after the line end at index `t`; returns the index where it starts.
static size_t NextLineIndex(const char* base, size_t t, size_t len, bool eof, bool& swallow_lf) {
    if (base[t] == '\n') return t + 1;
    if (t + 1 < len) return base[t + 1] == '\n' ? t + 2 : t + 1;
    // A CR as the last byte read: an LF at the start of the next piece still belongs to it.
    if (!eof) swallow_lf = true;
    return t + 1;
}

bool GrepSearcher::ProcessLines(FileState& f, size_t start, size_t end) {
    // [start, end) holds whole lines, the last one cut by the end of the file when f.eof. The
    // line f.line_no starts at or before `start`.
    const size_t n = m_scanner.Size();
    char* const base = f.base;
    // Short of the end of the file, an occurrence must end before the last line end, so that an
    // empty text is not found at the start of the next (unfinished) line.
    const size_t limit = f.eof ? end : end - 1;
    size_t counted = start;  // line ends before this index are in f.line_no
    size_t pos = std::max<size_t>(start, static_cast<size_t>(f.search_from - f.file_off));
    for (;;) {
        const size_t p = m_scanner.Find(base, pos, limit);
        if (p == kNotFound) break;
        f.line_no += CountLineEnds(base + counted, base + p);
        const size_t line_begin = FindLineStart(base, counted, p);
        if (line_begin != kNotFound) f.line_start = f.file_off + line_begin;
        const size_t t = FindLineEnd(base, p + n, end);
        if (!m_whole_word || IsWholeWord(base + p)) {
            if (!EmitHitLine(f, t) || !EndHit()) return false;
        }
        if (t == end) {  // the last line of the file
            f.done = true;
            return true;
        }
        const size_t next = NextLineIndex(base, t, f.len, f.eof, f.swallow_lf);
        ++f.line_no;
        f.line_start = f.search_from = f.file_off + next;
        counted = pos = next;
    }
    if (f.eof) {
        f.done = true;
        return true;
    }
    f.line_no += CountLineEnds(base + counted, base + end);
    if (counted < end) f.line_start = f.search_from = f.file_off + end;
    return true;
}

bool GrepSearcher::ProcessLongLine(FileState& f, size_t& start) {
    // The buffer is full with part of one line and holds no line end, except perhaps a CR as
    // its last byte. Occurrences that end before the last byte are decided now (the byte after
    // them is known); the rest waits for the next piece.
    const size_t n = m_scanner.Size();
    char* const base = f.base;
    const size_t from = static_cast<size_t>(f.search_from - f.file_off);
    const size_t p = m_scanner.Find(base, from, f.len - 1);
    if (p == kNotFound) {
        // Keep what could start an occurrence, and the byte before it for the whole-word test.
        start = f.len - n - 1;
        f.search_from = f.file_off + start + 1;
        return true;
    }
    const bool hit = !m_whole_word || IsWholeWord(base + p);
    const size_t t = FindLineEnd(base, p + n, f.len);
    if (hit) {
        if (!EmitHitLine(f, t) || !MaybeFlush()) return false;
    }
    if (t < f.len) {
        if (hit && !EndHit()) return false;
        start = NextLineIndex(base, t, f.len, f.eof, f.swallow_lf);
        ++f.line_no;
        f.line_start = f.search_from = f.file_off + start;
    } else {
        f.mode = hit ? Mode::kEmit : Mode::kSkip;
        start = f.len;
    }
    return true;
}

bool GrepSearcher::ContinueLine(FileState& f, size_t& start) {
    // The rest of a line whose occurrence was decided: copy it (a hit) or pass over it.
    const size_t t = FindLineEnd(f.base, start, f.len);
    if (f.mode == Mode::kEmit) {
        EmitText(std::string_view(f.base + start, t - start));
        if (!MaybeFlush()) return false;
    }
    if (t == f.len && !f.eof) {
        start = t;
        return true;
    }
    if (f.mode == Mode::kEmit && !EndHit()) return false;
    f.mode = Mode::kSearch;
    if (t == f.len) {  // the file ends inside this line
        f.done = true;
        start = t;
        return true;
    }
    start = NextLineIndex(f.base, t, f.len, f.eof, f.swallow_lf);
    ++f.line_no;
    f.line_start = f.search_from = f.file_off + start;
    return true;
}

GrepStatus GrepSearcher::SearchFile(const std::string& path, std::string_view name) {
    if (m_never_matches) return GrepStatus::kDone;
    // Non-blocking, so that a FIFO in the folder cannot stall the search; only regular files
    // are read at all.
    UtilsLib::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // Zeroed once per searcher, so that the vector loads that run into the guard and padding
    // bytes never see unset memory (their lanes there are masked out).
    if (!m_storage) m_storage = std::make_unique<char[]>(kGuard + m_buffer_size + kPadding);
    FileState f;
    if (fd.Get() >= 0) {
        struct stat st;
        if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode)) {
            f.fd = fd.Get();
            ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
    }
    f.name = name;
    f.base = m_storage.get() + kGuard;
    f.base[-1] = '\n';
    f.eof = f.fd < 0;

    size_t start = 0;
    while (!f.done) {
        if (start > 0) {
            f.len -= start;
            std::memmove(f.base, f.base + start, f.len);
            f.file_off += start;
            start = 0;
        }
        while (!f.eof && f.len < m_buffer_size) {
            const ssize_t got = ::read(f.fd, f.base + f.len, m_buffer_size - f.len);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                f.eof = true;  // a read error ends the file where it happened
                break;
            }
            f.len += static_cast<size_t>(got);
            m_bytes_total += static_cast<uint64_t>(got);
        }
        f.base[f.len] = '\0';
        if (m_bytes_read) m_bytes_read(m_bytes_total);
        if (m_cancel != nullptr && m_cancel->load(std::memory_order_relaxed)) {
            return GrepStatus::kCancelled;
        }
        if (f.swallow_lf && (start < f.len || f.eof)) {
            if (start < f.len && f.base[start] == '\n') {
                ++start;
                f.line_start = f.search_from = f.file_off + start;
            }
            f.swallow_lf = false;
        }
        if (f.mode != Mode::kSearch) {
            if (!ContinueLine(f, start)) return GrepStatus::kSinkFailed;
            if (f.mode != Mode::kSearch || f.done) continue;
        }
        if (f.eof) {
            if (!ProcessLines(f, start, f.len)) return GrepStatus::kSinkFailed;
            break;
        }
        // Cut after the last line end; a CR as the very last byte does not count yet, since
        // an LF may follow it in the next piece.
        size_t cut = start;
        if (const void* lf = ::memrchr(f.base + start, '\n', f.len - start)) {
            cut = static_cast<size_t>(static_cast<const char*>(lf) - f.base) + 1;
        }
        if (f.len - 1 > cut) {
            if (const void* cr = ::memrchr(f.base + cut, '\r', f.len - 1 - cut)) {
                cut = static_cast<size_t>(static_cast<const char*>(cr) - f.base) + 1;
            }
        }
        if (cut > start) {
            if (!ProcessLines(f, start, cut)) return GrepStatus::kSinkFailed;
            start = cut;
        }
        if (start == 0 && f.len == m_buffer_size) {
            if (!ProcessLongLine(f, start)) return GrepStatus::kSinkFailed;
        }
    }
    return m_sink_failed ? GrepStatus::kSinkFailed : GrepStatus::kDone;
}

}  // namespace grepsearch

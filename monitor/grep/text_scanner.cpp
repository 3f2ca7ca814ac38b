#include "monitor/grep/text_scanner.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GREP_HAVE_AVX2 1
#else
#define GREP_HAVE_AVX2 0
#endif

namespace grepsearch {

namespace {

std::atomic<bool> g_portable{false};

inline bool IsUpper(unsigned char c) { return static_cast<unsigned>(c - 'A') < 26u; }
inline bool IsLower(unsigned char c) { return static_cast<unsigned>(c - 'a') < 26u; }
inline char FoldByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return IsUpper(u) ? static_cast<char>(u + 32) : c;
}

// A rough rank of how often each byte occurs in log text: the scan filters on the two rarest
// bytes of the search text, so that few positions need a full comparison. Only the order matters.
int ByteFrequency(unsigned char c) {
    static const char kLetters[] = "etaoinsrhldcumfpgwybvkxjqz";  // most frequent first
    if (IsLower(c)) return 250 - 5 * static_cast<int>(std::strchr(kLetters, c) - kLetters);
    if (IsUpper(c)) return 150 - 4 * static_cast<int>(std::strchr(kLetters, c + 32) - kLetters);
    if (c >= '0' && c <= '9') return 240;  // time stamps and numbers
    auto one_of = [c](const char* set) { return c != 0 && std::strchr(set, c) != nullptr; };
    if (c == ' ') return 255;
    if (one_of(":.[]")) return 230;  // every stamped line
    if (one_of(",-_/=()")) return 140;
    if (c == '\t') return 100;
    return c >= 0x80 ? 60 : 40;
}

bool EqualsFolded(const char* at, const std::string& folded) {
    for (size_t i = 0; i < folded.size(); ++i) {
        if (FoldByte(at[i]) != folded[i]) return false;
    }
    return true;
}

#if GREP_HAVE_AVX2
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}

struct VectorPattern {
    const std::string& needle;
    bool match_case;
    size_t offset1, offset2;
};

// The first occurrence at or after `from` that ends at or before `limit`, or kNotFound.
// Needs needle.size() >= 1 and from + needle.size() <= limit. Every load stays below `limit`:
// the last one starts at most 31 bytes before the last possible start, at an offset inside the
// text.
__attribute__((target("avx2,popcnt,bmi"))) size_t FindAvx2(const char* base, size_t from,
                                                           size_t limit,
                                                           const VectorPattern& pattern) {
    const std::string& needle = pattern.needle;
    const size_t n = needle.size();
    const size_t last = limit - n;  // the last possible start
    const auto b1 = static_cast<unsigned char>(needle[pattern.offset1]);
    const auto b2 = static_cast<unsigned char>(needle[pattern.offset2]);
    // Without match case a letter of the (lower case) text accepts both cases: OR-ing 0x20
    // maps exactly the upper and the lower case of a letter to the lower case.
    const char or1 = !pattern.match_case && IsLower(b1) ? 0x20 : 0;
    const char or2 = !pattern.match_case && IsLower(b2) ? 0x20 : 0;
    const __m256i want1 = _mm256_set1_epi8(static_cast<char>(b1));
    const __m256i want2 = _mm256_set1_epi8(static_cast<char>(b2));
    const __m256i fold1 = _mm256_set1_epi8(or1);
    const __m256i fold2 = _mm256_set1_epi8(or2);
    const char* first = base + pattern.offset1;
    const char* second = base + pattern.offset2;

    size_t p = from;
    for (; last - p >= 31 && p <= last; p += 32) {
        const __m256i v1 =
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + p)), fold1);
        const __m256i v2 = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + p)), fold2);
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(v1, want1), _mm256_cmpeq_epi8(v2, want2))));
        while (mask != 0) {
            const size_t at = p + static_cast<size_t>(__builtin_ctz(mask));
            if (pattern.match_case ? std::memcmp(base + at, needle.data(), n) == 0
                                   : EqualsFolded(base + at, needle)) {
                return at;
            }
            mask &= mask - 1;
        }
    }
    for (; p <= last; ++p) {
        if (pattern.match_case ? std::memcmp(base + p, needle.data(), n) == 0
                               : EqualsFolded(base + p, needle)) {
            return p;
        }
    }
    return kNotFound;
}

__attribute__((target("avx2,popcnt"))) size_t CountLineFeedsAvx2(const char* p, const char* end) {
    const __m256i lf = _mm256_set1_epi8('\n');
    size_t count = 0;
    for (; end - p >= 32; p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        count += static_cast<size_t>(
            _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)))));
    }
    for (; p < end; ++p) count += *p == '\n' ? 1 : 0;
    return count;
}
#endif

}  // namespace

size_t CountLineFeeds(const char* begin, const char* end) {
#if GREP_HAVE_AVX2
    if (UseVectorScanners()) return CountLineFeedsAvx2(begin, end);
#endif
    size_t count = 0;
    for (; begin < end; ++begin) count += *begin == '\n' ? 1 : 0;
    return count;
}

void UsePortableScanners(bool portable) { g_portable.store(portable, std::memory_order_relaxed); }

bool UseVectorScanners() {
#if GREP_HAVE_AVX2
    return !g_portable.load(std::memory_order_relaxed) && HasAvx2();
#else
    return false;
#endif
}

TextScanner::TextScanner(std::string_view text, bool match_case)
    : m_text(text), m_match_case(match_case) {
    if (!m_match_case) std::transform(m_text.begin(), m_text.end(), m_text.begin(), FoldByte);
    // The two rarest bytes at different offsets; ties go to the later offset, which tends to
    // differ more between near misses.
    const size_t n = m_text.size();
    auto frequency = [&](size_t i) {
        const auto c = static_cast<unsigned char>(m_text[i]);
        int f = ByteFrequency(c);
        if (!m_match_case && IsLower(c)) f = std::max(f, ByteFrequency(c - 32));
        return f;
    };
    for (size_t i = 1; i < n; ++i) {
        if (frequency(i) <= frequency(m_rare1)) m_rare1 = i;
    }
    m_rare2 = m_rare1;
    for (size_t i = 0; i < n; ++i) {
        if (i == m_rare1) continue;
        if (m_rare2 == m_rare1 || frequency(i) <= frequency(m_rare2)) m_rare2 = i;
    }
}

size_t TextScanner::Find(const char* base, size_t from, size_t limit) const {
    const size_t n = m_text.size();
    if (from > limit || limit - from < n) return kNotFound;
    if (n == 0) return from;
#if GREP_HAVE_AVX2
    if (UseVectorScanners()) {
        return FindAvx2(base, from, limit, VectorPattern{m_text, m_match_case, m_rare1, m_rare2});
    }
#endif
    if (m_match_case) {
        const void* at = ::memmem(base + from, limit - from, m_text.data(), n);
        return at == nullptr ? kNotFound : static_cast<size_t>(static_cast<const char*>(at) - base);
    }
    for (size_t p = from; p <= limit - n; ++p) {
        if (EqualsFolded(base + p, m_text)) return p;
    }
    return kNotFound;
}

}  // namespace grepsearch

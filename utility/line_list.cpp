#include "utility/line_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace UtilsLib {

namespace {

// Size of a standard block. A line longer than that gets a block of its own size.
constexpr size_t kBlockBytes = size_t{64} << 10;

// Bytes of the length in front of a line of `n` bytes: 7 bits per byte, the high bit set on
// every byte but the last.
size_t LengthSize(size_t n) {
    size_t bytes = 1;
    for (; n >= 0x80; n >>= 7) ++bytes;
    return bytes;
}

// Reads the length at `at` into `n`; returns the bytes it took.
size_t GetLength(const char* at, size_t& n) {
    n = 0;
    size_t i = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(at[i++]);
        n |= static_cast<size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return i;
    }
}

size_t PutLength(char* at, size_t n) {
    size_t i = 0;
    for (; n >= 0x80; n >>= 7) at[i++] = static_cast<char>((n & 0x7F) | 0x80);
    at[i++] = static_cast<char>(n);
    return i;
}

}  // namespace

CLineList::Block CLineList::MakeBlock(size_t capacity) {
    Block block;
    block.data = std::make_unique_for_overwrite<char[]>(capacity);
    block.capacity = capacity;
    m_memory_bytes += capacity;
    return block;
}

CLineList::Block& CLineList::BackWithRoom(size_t bytes) {
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().end < bytes) {
        m_blocks.push_back(MakeBlock(std::max(kBlockBytes, bytes)));
    }
    return m_blocks.back();
}

void CLineList::Add(std::string_view line) { Add(std::string_view(), line); }

void CLineList::Add(std::string_view head, std::string_view tail, std::string_view last) {
    const size_t n = head.size() + tail.size() + last.size();
    Block& block = BackWithRoom(LengthSize(n) + n);
    char* at = block.data.get() + block.end;
    at += PutLength(at, n);
    if (!head.empty()) std::memcpy(at, head.data(), head.size());
    if (!tail.empty()) std::memcpy(at + head.size(), tail.data(), tail.size());
    if (!last.empty()) std::memcpy(at + head.size() + tail.size(), last.data(), last.size());
    block.end = static_cast<size_t>(at + n - block.data.get());
    ++block.lines;
    block.text += n + 2;
    ++m_count;
    m_text_bytes += n + 2;
}

void CLineList::AddEmpty(size_t count) {
    while (count > 0) {
        Block& block = BackWithRoom(1);
        // An empty line is its length alone: one zero byte.
        const size_t k = std::min(count, block.capacity - block.end);
        std::memset(block.data.get() + block.end, 0, k);
        block.end += k;
        block.lines += k;
        block.text += 2 * k;
        m_count += k;
        m_text_bytes += 2 * k;
        count -= k;
    }
}

void CLineList::Append(CLineList& other) {
    for (Block& block : other.m_blocks) {
        const size_t used = block.end - block.begin;
        if (used == 0) continue;
        const bool fits =
            !m_blocks.empty() && m_blocks.back().capacity - m_blocks.back().end >= used;
        if (!fits && used >= kBlockBytes / 2) {
            // Well filled: it moves over as it is.
            m_memory_bytes += block.capacity;
            other.m_memory_bytes -= block.capacity;
            m_blocks.push_back(std::move(block));
            block = Block();
        } else {
            // Copied: as many whole lines as fit into the last block, the rest into a new one,
            // so that at most the room for one line stays unused.
            const char* data = block.data.get();
            size_t at = block.begin;
            if (fits) {
                Block& back = m_blocks.back();
                std::memcpy(back.data.get() + back.end, data + at, used);
                back.end += used;
                back.lines += block.lines;
                back.text += block.text;
                continue;
            }
            if (!m_blocks.empty()) {
                Block& back = m_blocks.back();
                const size_t room = back.capacity - back.end;
                size_t end = at;
                for (size_t n = 0, h = 0; end < block.end; end += h + n) {
                    h = GetLength(data + end, n);
                    if (end + h + n - at > room) break;
                    --block.lines;
                    block.text -= n + 2;
                    ++back.lines;
                    back.text += n + 2;
                }
                std::memcpy(back.data.get() + back.end, data + at, end - at);
                back.end += end - at;
                at = end;
            }
            if (at < block.end) {
                Block& back = BackWithRoom(block.end - at);
                std::memcpy(back.data.get() + back.end, data + at, block.end - at);
                back.end += block.end - at;
                back.lines += block.lines;
                back.text += block.text;
            }
        }
    }
    m_count += other.m_count;
    m_text_bytes += other.m_text_bytes;
    other.Clear();
}

void CLineList::Prepend(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    size_t bytes = 0;
    for (const std::string& line : lines) bytes += LengthSize(line.size()) + line.size();
    Block block = MakeBlock(bytes);
    char* at = block.data.get();
    for (const std::string& line : lines) {
        at += PutLength(at, line.size());
        if (!line.empty()) std::memcpy(at, line.data(), line.size());
        at += line.size();
        block.text += line.size() + 2;
    }
    block.end = bytes;
    block.lines = lines.size();
    m_count += block.lines;
    m_text_bytes += block.text;
    m_blocks.push_front(std::move(block));
}

std::string_view CLineList::Next(Block& block) {
    const char* data = block.data.get();
    size_t n = 0;
    block.begin += GetLength(data + block.begin, n);
    const std::string_view line(data + block.begin, n);
    block.begin += n;
    --block.lines;
    block.text -= n + 2;
    return line;
}

void CLineList::PopFront() {
    Block& front = m_blocks.front();
    if (m_blocks.size() == 1 && front.capacity == kBlockBytes) {
        // The last standard block stays for the next lines, so a list that is filled and
        // emptied all the time does not allocate each time.
        front.begin = front.end = front.lines = front.text = 0;
        return;
    }
    m_memory_bytes -= front.capacity;
    m_blocks.pop_front();
}

CLineList::Block& CLineList::Head() {
    while (m_blocks.front().lines == 0) PopFront();
    return m_blocks.front();
}

void CLineList::ViewsTo(std::vector<std::string_view>& out) const {
    out.reserve(out.size() + m_count);
    for (const Block& block : m_blocks) {
        const char* data = block.data.get();
        size_t at = block.begin;
        for (size_t i = 0; i < block.lines; ++i) {
            size_t n = 0;
            at += GetLength(data + at, n);
            out.emplace_back(data + at, n);
            at += n;
        }
    }
}

std::string_view CLineList::TakeHead() {
    const std::string_view line = Next(Head());
    m_text_bytes -= line.size() + 2;
    --m_count;
    return line;
}

void CLineList::ReleaseSpentHead() {
    while (!m_blocks.empty() && m_blocks.front().lines == 0 && m_blocks.front().end > 0) {
        PopFront();
    }
}

size_t CLineList::TakeUpTo(size_t max_count, std::vector<std::string>& out) {
    size_t taken = 0;
    for (; taken < max_count && m_count > 0; ++taken) out.emplace_back(TakeHead());
    ReleaseSpentHead();
    return taken;
}

size_t CLineList::DropFirst(size_t count) {
    size_t dropped = 0;
    while (dropped < count && m_count > 0) {
        Block& head = Head();
        if (head.lines <= count - dropped) {
            // The whole block goes at once.
            dropped += head.lines;
            m_count -= head.lines;
            m_text_bytes -= head.text;
            head.lines = head.text = 0;
            head.begin = head.end;
        } else {
            TakeHead();
            ++dropped;
        }
    }
    ReleaseSpentHead();
    return dropped;
}

void CLineList::Clear() {
    // One standard block stays for the next lines (a producer that hands its lines over many
    // times a second would otherwise allocate a block each time).
    Block spare;
    for (Block& block : m_blocks) {
        if (block.data && block.capacity == kBlockBytes) {
            spare = std::move(block);
            break;
        }
    }
    m_blocks.clear();
    m_count = 0;
    m_text_bytes = 0;
    m_memory_bytes = 0;
    if (spare.data) {
        spare.begin = spare.end = spare.lines = spare.text = 0;
        m_memory_bytes = spare.capacity;
        m_blocks.push_back(std::move(spare));
    }
}

}  // namespace UtilsLib

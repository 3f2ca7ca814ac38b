#include "utility/safety_str_buffer.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace UtilsLib {

void CSafetyStrBuffer::Add(std::string text) {
    std::lock_guard lock(m_lock);
    m_strings.push_back(std::move(text));
    DropBeyondLimit();
}

void CSafetyStrBuffer::AddBatch(std::vector<std::string>& texts, const Observer& observer) {
    {
        std::lock_guard lock(m_lock);
        if (observer) observer(texts);
        m_strings.insert(m_strings.end(), std::make_move_iterator(texts.begin()),
                         std::make_move_iterator(texts.end()));
        DropBeyondLimit();
    }
    texts.clear();
}

bool CSafetyStrBuffer::TryAddBatch(std::vector<std::string>& texts, const Observer& observer) {
    {
        std::unique_lock lock(m_lock, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        if (observer) observer(texts);
        m_strings.insert(m_strings.end(), std::make_move_iterator(texts.begin()),
                         std::make_move_iterator(texts.end()));
        DropBeyondLimit();
    }
    texts.clear();
    return true;
}

size_t CSafetyStrBuffer::GetCount() const {
    std::lock_guard lock(m_lock);
    return m_strings.size();
}

std::string CSafetyStrBuffer::TakeFirst() {
    std::lock_guard lock(m_lock);
    if (m_strings.empty()) return {};
    std::string first = std::move(m_strings.front());
    m_strings.pop_front();
    return first;
}

size_t CSafetyStrBuffer::TakeUpTo(size_t max_count, std::vector<std::string>& out) {
    std::lock_guard lock(m_lock);
    const size_t count = std::min(max_count, m_strings.size());
    const auto end = m_strings.begin() + static_cast<std::ptrdiff_t>(count);
    out.insert(out.end(), std::make_move_iterator(m_strings.begin()), std::make_move_iterator(end));
    m_strings.erase(m_strings.begin(), end);
    return count;
}

void CSafetyStrBuffer::PutBackFirst(std::vector<std::string>& texts) {
    {
        std::lock_guard lock(m_lock);
        m_strings.insert(m_strings.begin(), std::make_move_iterator(texts.begin()),
                         std::make_move_iterator(texts.end()));
    }
    texts.clear();
}

void CSafetyStrBuffer::Clear() {
    std::deque<std::string> dropped;
    {
        std::lock_guard lock(m_lock);
        dropped.swap(m_strings);
    }
    // The strings are freed here, outside the lock.
}

void CSafetyStrBuffer::SetMaxCount(size_t max_count) {
    std::lock_guard lock(m_lock);
    m_max_count = max_count;
    DropBeyondLimit();
}

size_t CSafetyStrBuffer::GetDroppedCount() const {
    std::lock_guard lock(m_lock);
    return m_dropped;
}

void CSafetyStrBuffer::DropBeyondLimit() {
    if (m_max_count == 0 || m_strings.size() <= m_max_count) return;
    const size_t excess = m_strings.size() - m_max_count;
    m_strings.erase(m_strings.begin(), m_strings.begin() + static_cast<std::ptrdiff_t>(excess));
    m_dropped += excess;
}

}  // namespace UtilsLib

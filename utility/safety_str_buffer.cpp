/*
 * Implements a first-in first-out string queue over CLineList, guarded by m_lock. Each change to
 * the queue or its limits ends in AfterChange(), which enforces the limits and then publishes the
 * byte total that GetTextBytes() reads without the lock. An observer runs while the lock is held,
 * so calling the same buffer from it would deadlock on the non-recursive mutex.
 */
#include "utility/safety_str_buffer.h"

#include <utility>

namespace UtilsLib {

void CSafetyStrBuffer::Add(std::string text) {
    std::lock_guard lock(m_lock);
    m_strings.Add(text);
    AfterChange();
}

namespace {

// The observer sees views of the batch's lines: no line is copied for it.
void Show(const CLineList& texts, const CSafetyStrBuffer::Observer& observer) {
    if (!observer) return;
    std::vector<std::string_view> views;
    texts.ViewsTo(views);
    observer(views);
}

void Show(const std::vector<std::string>& texts, const CSafetyStrBuffer::Observer& observer) {
    if (!observer) return;
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    observer(views);
}

}  // namespace

void CSafetyStrBuffer::AddBatch(std::vector<std::string>& texts, const Observer& observer) {
    {
        std::lock_guard lock(m_lock);
        Show(texts, observer);
        for (const std::string& text : texts) m_strings.Add(text);
        AfterChange();
    }
    // Freed after the lock is released, so a large batch does not lengthen the time other threads
    // wait.
    texts.clear();
}

void CSafetyStrBuffer::AddBatch(CLineList& texts, const Observer& observer) {
    std::lock_guard lock(m_lock);
    Show(texts, observer);
    // There is no clear() here as in the vector overload: emptying `texts` is left to Append, so
    // the observer must see the lines before this.
    m_strings.Append(texts);
    AfterChange();
}

bool CSafetyStrBuffer::TryAddBatch(std::vector<std::string>& texts, const Observer& observer) {
    {
        // try_lock on a std::mutex may also fail spuriously, so false means "try again", not that
        // another thread surely holds the buffer.
        std::unique_lock lock(m_lock, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        Show(texts, observer);
        for (const std::string& text : texts) m_strings.Add(text);
        AfterChange();
    }
    texts.clear();
    return true;
}

bool CSafetyStrBuffer::TryAddBatch(CLineList& texts, const Observer& observer) {
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    Show(texts, observer);
    m_strings.Append(texts);
    AfterChange();
    return true;
}

size_t CSafetyStrBuffer::GetCount() const {
    std::lock_guard lock(m_lock);
    return m_strings.Count();
}

std::string CSafetyStrBuffer::TakeFirst() {
    std::vector<std::string> first;
    TakeUpTo(1, first);
    // A queued empty string looks the same as an empty queue here; a caller that must tell them
    // apart uses the count from TakeUpTo().
    return first.empty() ? std::string() : std::move(first.front());
}

size_t CSafetyStrBuffer::TakeUpTo(size_t max_count, std::vector<std::string>& out) {
    std::lock_guard lock(m_lock);
    const size_t taken = m_strings.TakeUpTo(max_count, out);
    AfterChange();
    return taken;
}

void CSafetyStrBuffer::PutBackFirst(std::vector<std::string>& texts) {
    {
        std::lock_guard lock(m_lock);
        m_strings.Prepend(texts);
        // The limits apply here too, from the front: with a maximum of 3 and c, d, e queued,
        // putting back a, b makes 5, and a, b are dropped again.
        AfterChange();
    }
    texts.clear();
}

void CSafetyStrBuffer::Clear() {
    CLineList dropped;
    {
        std::lock_guard lock(m_lock);
        std::swap(dropped, m_strings);
        AfterChange();
    }
    // The strings are freed here, outside the lock.
}

void CSafetyStrBuffer::SetMaxCount(size_t max_count) {
    std::lock_guard lock(m_lock);
    m_max_count = max_count;
    AfterChange();
}

void CSafetyStrBuffer::SetMaxBytes(size_t max_bytes) {
    std::lock_guard lock(m_lock);
    m_max_bytes = max_bytes;
    AfterChange();
}

size_t CSafetyStrBuffer::GetDroppedCount() const {
    std::lock_guard lock(m_lock);
    return m_dropped;
}

void CSafetyStrBuffer::AfterChange() {
    if (m_max_count != 0 && m_strings.Count() > m_max_count) {
        m_dropped += m_strings.DropFirst(m_strings.Count() - m_max_count);
    }
    // Sizes differ, so strings go one at a time. With a limit of 10, "abcd", "efgh", "ij" count 6
    // + 6 + 4 = 16; dropping the first leaves 10, which is within the limit.
    while (m_max_bytes != 0 && m_strings.TextBytes() > m_max_bytes && m_strings.Count() > 1) {
        m_dropped += m_strings.DropFirst(1);
    }
    m_text_bytes.store(m_strings.TextBytes(), std::memory_order_relaxed);
}

}  // namespace UtilsLib

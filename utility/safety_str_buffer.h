#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "utility/line_list.h"

namespace UtilsLib {

// A first-in first-out queue of strings guarded by its own lock. Any number of producer and
// consumer threads may use one buffer at once; every operation holds the lock for itself only.
// Consumers drain with GetCount()/TakeFirst() or, a batch at a time, with TakeUpTo(). The
// strings are kept compactly (CLineList): a waiting string costs its bytes and a few more.
class CSafetyStrBuffer {
public:
    CSafetyStrBuffer() = default;
    virtual ~CSafetyStrBuffer() = default;
    CSafetyStrBuffer(const CSafetyStrBuffer&) = delete;
    CSafetyStrBuffer& operator=(const CSafetyStrBuffer&) = delete;

    // Sees a batch just before it is appended, with the buffer's lock held, so that batches
    // reach it in the buffer's own order whichever producer appends them. It must only copy
    // and return (it must not use this buffer). The views are valid only during the call.
    using Observer = std::function<void(const std::vector<std::string_view>& texts)>;

    // Appends one string at the end.
    void Add(std::string text);
    // Appends all of `texts` in order under one lock (a producer's batch); empties `texts`.
    // `observer` (if set) sees them first.
    void AddBatch(std::vector<std::string>& texts, const Observer& observer = nullptr);
    void AddBatch(CLineList& texts, const Observer& observer = nullptr);
    // Like AddBatch, but only when no other thread holds the lock right now: true when
    // appended (`texts` emptied); false with `texts` unchanged and `observer` not called. For a
    // producer that must never wait for a consumer (the receive thread keeps its lines and
    // tries again).
    bool TryAddBatch(std::vector<std::string>& texts, const Observer& observer = nullptr);
    bool TryAddBatch(CLineList& texts, const Observer& observer = nullptr);
    // Number of queued strings.
    size_t GetCount() const;
    // The queued strings' bytes, each counted with two more (a line end in a file). Read
    // without the lock, so a producer can look at it often; it may lag a change in progress.
    size_t GetTextBytes() const { return m_text_bytes.load(std::memory_order_relaxed); }
    // Removes and returns the oldest string; an empty string when the queue is empty.
    std::string TakeFirst();
    // Moves up to `max_count` oldest strings to the end of `out`, in order, under one lock.
    // Returns how many were moved.
    size_t TakeUpTo(size_t max_count, std::vector<std::string>& out);
    // Puts `texts` back at the head of the queue, in order, ahead of everything queued
    // (a consumer that could not use them). Empties `texts`.
    void PutBackFirst(std::vector<std::string>& texts);
    // Removes every queued string.
    void Clear();
    // From now on keeps at most `max_count` strings: Add and AddBatch drop the oldest beyond
    // it. 0 (the default) keeps every string. Only for a queue whose oldest strings may be
    // given up when its consumer falls behind (a display), never for a file's queue.
    void SetMaxCount(size_t max_count);
    // From now on keeps the queued strings' bytes (as GetTextBytes counts them) at most
    // `max_bytes`, dropping the oldest beyond it like SetMaxCount; the newest string always
    // stays. 0 (the default) sets no limit. For the same queues as SetMaxCount only.
    void SetMaxBytes(size_t max_bytes);
    // Strings dropped so far by that limit.
    size_t GetDroppedCount() const;

private:
    void AfterChange();  // with m_lock held: the limit, then GetTextBytes()

    mutable std::mutex m_lock;
    CLineList m_strings;
    std::atomic<size_t> m_text_bytes{0};
    size_t m_max_count = 0;
    size_t m_max_bytes = 0;
    size_t m_dropped = 0;
};

}  // namespace UtilsLib

#pragma once

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "archiver/zip_writer.h"

// The deflate pipeline: compresses the entries on worker threads and hands their output to
// the one thread that writes the archive, strictly in list order.
//
// Every entry is one independent raw deflate stream (level 6, 32 KiB window), reset between
// entries, so its bytes do not depend on which worker made them or on how the input was cut
// into reads. Workers that run ahead of the writer keep their output in memory up to a budget
// and then wait, so memory stays bounded whatever the selection holds. Every exchange takes
// the one lock briefly; a side is woken only when it waits, so that small entries cost few
// switches between threads.
namespace zipwriter {

// One entry's place in the pipeline between its worker and the writer.
struct Slot {
    enum class State { kWaiting, kOpen, kDropped, kFailed };
    struct Chunk {
        std::vector<unsigned char> bytes;
        uint64_t consumed = 0;  // input bytes the stream had taken when this chunk was made
    };
    State state = State::kWaiting;
    bool finished = false;      // every chunk has been handed over (or the file was dropped)
    std::vector<Chunk> chunks;  // few: output waits only up to the budget
    size_t buffered = 0;
    uint32_t crc = 0;
    uint64_t size_read = 0;
};

// What the writer takes of the current entry at once. kOpen: the file was opened and these
// are (some of) its compressed bytes; kDropped: the file could not be opened any more and is
// left out; kFailed: reading or compressing failed.
struct Batch {
    Slot::State state = Slot::State::kWaiting;
    std::vector<Slot::Chunk> chunks;
    bool finished = false;
    uint32_t crc = 0;        // CRC-32 of the bytes read, valid when finished
    uint64_t size_read = 0;  // bytes read, valid when finished
};

class Pipeline {
public:
    // `entries` must outlive the pipeline.
    Pipeline(const ZipEntryList& entries, const ZipWriteOptions& options);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Starts up to `count` workers; false when none could be started.
    bool Start(unsigned count);

    // Aborts the workers and joins them. Safe to call more than once.
    void Stop();

    // Makes entry `index` the one being written. Entries are begun in list order.
    void BeginEntry(size_t index);

    // Waits until the current entry has new chunks, is finished or failed, and takes what
    // it has. With `cancel` given, also returns (with nothing taken) soon after it reads 1, so
    // that a cancel need not wait for the entry's next chunk.
    Batch Take(const std::atomic<int>* cancel = nullptr);

private:
    void WorkerMain();
    bool Publish(size_t index, Slot::State state, std::vector<unsigned char> bytes, bool finished,
                 uint32_t crc, uint64_t size_read, uint64_t consumed = 0);
    bool Compress(size_t index, z_stream& stream, std::vector<unsigned char>& input,
                  std::vector<unsigned char>& output);

    const ZipEntryList& m_entries;
    std::vector<Slot> m_slots;
    const size_t m_budget;
    std::mutex m_lock;
    std::condition_variable m_to_writer;   // the current entry got output, finished or failed
    std::condition_variable m_to_workers;  // the writer moved on or took output, or abort
    std::atomic<size_t> m_next{0};         // next entry a worker takes
    size_t m_current = 0;                  // entry being written
    size_t m_ahead = 0;                    // output waiting in entries after m_current
    bool m_writer_waiting = false;
    int m_workers_waiting = 0;
    bool m_abort = false;
    std::atomic<bool> m_stopping{false};  // m_abort, readable without the lock
    std::vector<std::thread> m_workers;
};

}  // namespace zipwriter

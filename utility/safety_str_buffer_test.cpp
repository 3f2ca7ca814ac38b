/*
 * Tests the string queue first from one thread, where each result is exact, and then with threads
 * competing for it. The concurrent tests number their strings, so a loss, a duplicate or a change
 * of order shows up as a gap or a wrong number. Final checks run after the threads are joined,
 * when the queue and the records no longer change.
 */
#include "utility/safety_str_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace UtilsLib {
namespace {

TEST(CSafetyStrBufferTest, QueueOperationsKeepOrder) {
    CSafetyStrBuffer buffer;
    EXPECT_EQ(buffer.TakeFirst(), "");
    EXPECT_EQ(buffer.GetCount(), 0u);

    buffer.Add("a");
    // The empty string in the middle must count as an element like the others: 1 + 3 gives the
    // count of 4 below.
    std::vector<std::string> batch{"b", "", "c"};
    buffer.AddBatch(batch);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(buffer.GetCount(), 4u);
    EXPECT_EQ(buffer.TakeFirst(), "a");

    // `out` starts with an element to show that TakeUpTo appends and does not replace.
    std::vector<std::string> out{"kept"};
    EXPECT_EQ(buffer.TakeUpTo(2, out), 2u);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "b", ""}));

    std::vector<std::string> back{"x", "y"};
    buffer.PutBackFirst(back);
    EXPECT_TRUE(back.empty());
    out.clear();
    // Asks for more than is queued: the two put back and the remaining "c" come out, and the
    // return value is 3, not 100.
    EXPECT_EQ(buffer.TakeUpTo(100, out), 3u);
    EXPECT_EQ(out, (std::vector<std::string>{"x", "y", "c"}));
    EXPECT_EQ(buffer.TakeUpTo(5, out), 0u);

    buffer.Add("z");
    buffer.Clear();
    EXPECT_EQ(buffer.GetCount(), 0u);
    EXPECT_EQ(buffer.TakeFirst(), "");
}

// Several producers (single adds and batches) against several consumers (TakeFirst drains and
// batch takes that sometimes put a part back): every string arrives exactly once and each
// producer's strings arrive in the order they were added.
TEST(CSafetyStrBufferTest, ProducersAndConsumersLoseNothing) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 3;
    constexpr int kPerProducer = 5000;
    CSafetyStrBuffer buffer;
    std::atomic<int> producers_left{kProducers};

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            std::vector<std::string> batch;
            for (int i = 0; i < kPerProducer; ++i) {
                std::string text = std::to_string(p) + ":" + std::to_string(i);
                if (p % 2 == 0) {
                    buffer.Add(std::move(text));
                } else {
                    batch.push_back(std::move(text));
                    // AddBatch empties `batch`, so the next push starts a new one. 5000 is 714
                    // batches of 7 and 2 left over; the second condition sends those last 2.
                    if (batch.size() == 7 || i + 1 == kPerProducer) buffer.AddBatch(batch);
                }
            }
            producers_left.fetch_sub(1);
        });
    }

    // Each consumer records what it took per producer: a FIFO queue hands one consumer the
    // strings of one producer in increasing order, and the union must be complete.
    std::vector<std::vector<std::vector<int>>> taken(kConsumers,
                                                     std::vector<std::vector<int>>(kProducers));
    auto record = [&](int c, const std::string& text) {
        const size_t colon = text.find(':');
        // "2:17" is stored as 17 in taken[c][2]. Each consumer writes only under its own index c,
        // so the records need no lock.
        taken[c][std::stoi(text.substr(0, colon))].push_back(std::stoi(text.substr(colon + 1)));
    };
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            std::vector<std::string> out;
            for (;;) {
                // Must be read before the queue is found empty. Once it is zero nothing more is
                // added, so a count of 0 seen afterwards is final; read after the count, it could
                // hide strings added in between.
                const bool done = producers_left.load() == 0;
                if (c == 0) {
                    while (buffer.GetCount() > 0) {
                        // Another consumer may take the last string after GetCount(), so an empty
                        // result is expected here and skipped. No producer adds an empty string.
                        std::string text = buffer.TakeFirst();
                        if (!text.empty()) record(c, text);
                    }
                } else {
                    out.clear();
                    buffer.TakeUpTo(50, out);
                    for (const auto& text : out) record(c, text);
                }
                if (done && buffer.GetCount() == 0) break;
                std::this_thread::yield();
            }
        });
    }
    for (auto& t : threads) t.join();

    for (int p = 0; p < kProducers; ++p) {
        std::vector<int> all;
        for (int c = 0; c < kConsumers; ++c) {
            const auto& seq = taken[c][p];
            for (size_t i = 1; i < seq.size(); ++i) {
                // Strictly less, so a string that one consumer received twice fails as well as one
                // out of order.
                ASSERT_LT(seq[i - 1], seq[i]) << "producer " << p << " consumer " << c;
            }
            all.insert(all.end(), seq.begin(), seq.end());
        }
        std::sort(all.begin(), all.end());
        // Checked before the loop, which would otherwise index past the end of `all` when strings
        // are missing.
        ASSERT_EQ(all.size(), static_cast<size_t>(kPerProducer)) << "producer " << p;
        for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(all[i], i);
    }
}

// A consumer that puts a batch back finds it again at the head, ahead of what producers
// added meanwhile.
TEST(CSafetyStrBufferTest, PutBackGoesAheadOfConcurrentAdds) {
    CSafetyStrBuffer buffer;
    // Filled before the producer starts, so that each round finds 10 strings even if the producer
    // has not run yet. Every round puts back all it took, so the queue never shrinks.
    for (int i = 0; i < 100; ++i) buffer.Add(std::to_string(i));
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        // Continues the numbering at 100, so that the whole queue must read 0, 1, 2 and so on at
        // the end.
        for (int i = 100; !stop.load(); ++i) buffer.Add(std::to_string(i));
    });
    std::vector<std::string> out;
    for (int round = 0; round < 200; ++round) {
        out.clear();
        ASSERT_EQ(buffer.TakeUpTo(10, out), 10u);
        buffer.PutBackFirst(out);
        std::vector<std::string> again;
        buffer.TakeUpTo(1, again);
        ASSERT_EQ(again, std::vector<std::string>{"0"});
        buffer.PutBackFirst(again);
    }
    stop = true;
    producer.join();
    out.clear();
    // With the producer joined, the count cannot change between the two calls.
    buffer.TakeUpTo(buffer.GetCount(), out);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], std::to_string(i));
}

}  // namespace
}  // namespace UtilsLib

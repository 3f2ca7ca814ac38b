// Memory per waiting line of a pending buffer (CSafetyStrBuffer), filled the way the receive
// thread fills it: lines routed into a CLineList and handed over 256 at a time. For each line
// size, about 64 MiB of text waits; the heap in use before and after (mallinfo2) gives the
// bytes per waiting line, printed beside the target (2 x the line's bytes + 16) and beside the
// same lines in a std::deque<std::string>, measured in the same run as the reference.
#include <malloc.h>

#include <cstdio>
#include <deque>
#include <string>

#include "utility/line_list.h"
#include "utility/safety_str_buffer.h"

namespace {

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

constexpr size_t kTextBytes = size_t{64} << 20;

double PerLineInBuffer(const std::string& line, size_t lines) {
    const size_t before = HeapInUse();
    {
        UtilsLib::CSafetyStrBuffer buffer;
        UtilsLib::CLineList batch;
        for (size_t i = 0; i < lines; ++i) {
            batch.Add(line);
            if (batch.Count() == 256) buffer.AddBatch(batch);
        }
        buffer.AddBatch(batch);
        const size_t after = HeapInUse();
        if (buffer.GetCount() != lines) std::fprintf(stderr, "lines lost\n");
        return static_cast<double>(after - before) / static_cast<double>(lines);
    }
}

double PerLineInDeque(const std::string& line, size_t lines) {
    const size_t before = HeapInUse();
    std::deque<std::string> queue;
    for (size_t i = 0; i < lines; ++i) queue.push_back(line);
    return static_cast<double>(HeapInUse() - before) / static_cast<double>(lines);
}

}  // namespace

int main() {
    std::printf("memory per waiting line, about 64 MiB of text waiting (bytes per line)\n");
    std::printf("%10s %12s %12s %12s %14s %10s\n", "line bytes", "lines", "buffer", "target",
                "deque<string>", "ratio");
    for (const size_t size : {size_t{0}, size_t{16}, size_t{100}, size_t{1000}, size_t{10000}}) {
        const std::string line(size, 'x');
        const size_t lines = kTextBytes / (size + 2);
        const double buffer = PerLineInBuffer(line, lines);
        const double deque = PerLineInDeque(line, lines);
        std::printf("%10zu %12zu %12.2f %12zu %14.2f %10.2f\n", size, lines, buffer, 2 * size + 16,
                    deque, buffer / deque);
    }
    return 0;
}

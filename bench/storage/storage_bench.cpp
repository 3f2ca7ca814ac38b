// Prints how fast the log file writer drains a channel, against plain write() of the same
// bytes measured in the same run, and whether the tick schedule keeps up with a steady
// producer rate into one channel (alone, and among 20 channels) and how long its ticks take.
//
//   storage_bench [lines-per-second [seconds]]     (defaults: 300000 lines/s for 3 s)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "storage/file_container.h"
#include "storage/log_file.h"
#include "tests/support/temp_dir.h"
#include "utility/process_util.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A 100-byte line like the monitor writes: time stamp and payload.
std::string MakeLine(long i) {
    char line[101];
    std::snprintf(line, sizeof line, "[12:34:56.789]:%010ld ", i);
    std::string text = line;
    text.resize(100, 'x');
    return text;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// A producer adds `rate` lines/s to channel 0 in batches of 64 (and 100 lines/s to every other
// channel) while this thread ticks every 10 ms through the real container, as the monitor's
// window thread does. Prints how long the ticks took and whether channel 0 kept up.
void Schedule(const std::string& folder, long rate, double duration, int channels) {
    CFileContainer files;
    for (int c = 0; c < channels; ++c) {
        files.Add(std::make_unique<CLogFile>(folder + "/CH" + std::to_string(c), "MA", 1, 30))
            ->SetHandOff({});
    }
    CLogFile* file = files.GetFile(0);
    std::atomic<bool> done{false};
    std::atomic<long> produced{0};
    std::thread producer([&] {
        const auto begin = Clock::now();
        std::vector<std::string> batch;
        long i = 0;
        long trickle = 0;
        while (Seconds(begin) < duration) {
            const long due = static_cast<long>(Seconds(begin) * rate);
            while (i < due) {
                batch.push_back(MakeLine(i++));
                if (batch.size() == 64) file->Pending().AddBatch(batch);
            }
            if (!batch.empty()) file->Pending().AddBatch(batch);
            for (; trickle < static_cast<long>(Seconds(begin) * 100); ++trickle) {
                for (int c = 1; c < channels; ++c)
                    files.GetFile(c)->Pending().Add(MakeLine(trickle));
            }
            produced = i;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
    });
    size_t peak = 0;
    std::vector<double> ticks;
    const auto begin = Clock::now();
    auto next = begin;
    auto unwritten = [&files] {
        for (int c = 0; c < files.GetCount(); ++c) {
            if (files.GetFile(c)->HasUnwritten()) return true;
        }
        return false;
    };
    while (!done || unwritten()) {
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        peak = std::max(peak, file->Pending().GetCount());
        const auto t = Clock::now();
        files.OnTick();
        ticks.push_back(Seconds(t) * 1000);
    }
    const double drained = Seconds(begin);
    producer.join();
    std::printf(
        "schedule, %d channel(s): %ld lines at %ld lines/s into channel 0 over %.1f s drained "
        "after %.2f s; peak pending %zu lines; ticks: max %.1f ms, p99 %.2f ms, median %.3f ms\n",
        channels, produced.load(), rate, duration, drained, peak,
        *std::max_element(ticks.begin(), ticks.end()), Percentile(ticks, 0.99),
        Percentile(ticks, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
    const long rate = argc > 1 ? std::atol(argv[1]) : 300000;
    const double duration = argc > 2 ? std::atof(argv[2]) : 3.0;
    constexpr long kLines = 1000000;
    testsupport::TempDir dir;

    // Reference: the same bytes written with plain write() calls of 8 MiB.
    std::string text;
    text.reserve(kLines * 102);
    for (long i = 0; i < kLines; ++i) text += MakeLine(i) + "\r\n";
    auto start = Clock::now();
    {
        const int fd =
            ::open((dir / "reference.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        for (size_t done = 0; done < text.size();) {
            const ssize_t n =
                ::write(fd, text.data() + done, std::min<size_t>(8 << 20, text.size() - done));
            if (n <= 0) break;
            done += n;
        }
        ::close(fd);
    }
    const double reference = Seconds(start);

    // Flush of the same lines from the pending buffer (one Flush per 75,000 lines, what 250 ms
    // bring at 300,000 lines/s).
    {
        CLogFile file(dir / "drain", "MA", 0, 30);
        file.SetHandOff({});
        std::vector<std::string> lines;
        double flush_time = 0;
        for (long i = 0; i < kLines;) {
            for (long j = 0; j < 75000 && i < kLines; ++j, ++i) lines.push_back(MakeLine(i));
            file.Pending().AddBatch(lines);
            start = Clock::now();
            file.Flush();
            flush_time += Seconds(start);
        }
        std::printf(
            "flush: %ld lines of 100 bytes in %.3f s = %.0f lines/s; plain write() %.3f s; "
            "ratio %.2f\n",
            kLines, flush_time, kLines / flush_time, reference, flush_time / reference);
    }

    // The schedule through the real container, with the flooded channel alone and as one of
    // 20 channels whose others get a trickle of lines.
    Schedule(dir / "alone", rate, duration, 1);
    Schedule(dir / "among20", rate, duration, CFileContainer::kMaxFiles);
    return 0;
}

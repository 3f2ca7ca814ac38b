// Merged grep benchmark: 20 channels x 7 days of stamped daily log files (11 MiB each by
// default, about 1.5 GB; the first argument sets the MiB per file). Searches them all with
// MergedGrep (what `logvane --grep` runs) and, in the same run, each channel's folder with the
// single-folder engine CGrep::Grep, and prints:
//   - throughput of both and their ratio (page cache warm, best of three),
//   - the time to the first hit, from the start of the search,
//   - inversions: hits handed over with an earlier time than the hit before them (must be 0),
//   - the hit count beside GNU grep's (-i -F, LC_ALL=C) over the same files,
//   - the peak resident memory of a process that runs only the merged search.
//
// Usage: merged_grep_bench [MiB per file] [data folder]
//   (default 11 and $TMPDIR or /tmp + "/logvane-merged-grep-bench"; kept for later runs)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "monitor/grep/day_file.h"
#include "monitor/grep/grep.h"
#include "monitor/grep/merged_grep.h"

extern char** environ;

namespace {

constexpr int kChannels = 20;
constexpr int kDays = 7;
constexpr int kRepeats = 3;

struct Random {
    uint64_t state;
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
};

const char* const kWords[] = {"request", "connection", "client", "server", "session", "timeout",
                              "queue",   "worker",     "thread", "buffer", "packet",  "send",
                              "open",    "close",      "user",   "file",   "bytes",   "status",
                              "ok",      "ready",      "retry",  "config", "value",   "port",
                              "state",   "update",     "query",  "cache",  "done",    "pending"};

// One day file of one channel: stamped lines across the day, one in 2,000 with "error",
// one in 50 followed by an unstamped continuation line.
bool MakeFile(const std::string& path, size_t size, uint64_t seed) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    Random random{seed * 0x9E3779B97F4A7C15ULL + 7};
    const uint64_t step = std::max<uint64_t>(1, 86'000'000 / (size / 70));
    uint64_t ms = random.Below(static_cast<size_t>(step));
    size_t written = 0;
    std::string line;
    while (written < size) {
        ms = std::min<uint64_t>(ms + random.Below(static_cast<size_t>(2 * step)), 86'399'999);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp,
                      "[%02d:%02d:%02d.%03d]:", static_cast<int>(ms / 3'600'000),
                      static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60),
                      static_cast<int>(ms % 1000));
        line = stamp;
        const size_t words = 4 + random.Below(8);
        for (size_t i = 0; i < words; ++i) {
            line += ' ';
            line += kWords[random.Below(std::size(kWords))];
        }
        if (random.Below(2000) == 0) line += " Error: disk full";
        line += "\r\n";
        if (random.Below(50) == 0) line += "    at worker.cpp:42 (continued, no stamp)\r\n";
        written += std::fwrite(line.data(), 1, line.size(), out);
    }
    return std::fclose(out) == 0;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// GNU grep -c -i -F over the files, summed; -1 when it cannot run.
long GnuCount(const std::string& needle, const std::vector<std::string>& files,
              const std::string& out_path) {
    std::vector<std::string> args = {"grep", "-h", "-i", "-F", "-c", "--", needle};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> env_text = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    FILE* in = std::fopen(out_path.c_str(), "r");
    if (in == nullptr) return -1;
    long total = 0;
    long count = 0;
    while (std::fscanf(in, "%ld", &count) == 1) total += count;
    std::fclose(in);
    return total;
}

// Processor time of this process so far (user + system), in seconds.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct MergedFigures {
    double seconds = 0;
    double cpu = 0;
    double first_hit = -1;
    uint64_t hits = 0;
    uint64_t bytes = 0;
    uint64_t inversions = 0;
};

MergedFigures RunMerged(const MergedGrepQuery& query) {
    MergedFigures f;
    MergedGrep grep(query);
    int64_t last = INT64_MIN;
    const double cpu_before = CpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    const MergedGrepSummary summary = grep.Run(
        [&](const MergedGrepHit& hit) {
            if (f.first_hit < 0) f.first_hit = Seconds(std::chrono::steady_clock::now() - begin);
            if (hit.time_ms < last) ++f.inversions;
            last = hit.time_ms;
            return true;
        },
        [](const std::string& why) { std::fprintf(stderr, "error: %s\n", why.c_str()); });
    f.seconds = Seconds(std::chrono::steady_clock::now() - begin);
    f.cpu = CpuSeconds() - cpu_before;
    f.hits = summary.hits;
    f.bytes = summary.bytes;
    return f;
}

// The peak resident memory, in MiB, of a child process that runs only the merged search.
double PeakMib(const MergedGrepQuery& query) {
    const pid_t pid = fork();
    if (pid == 0) {
        RunMerged(query);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 11;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp");
    const std::string root = argc > 2 ? argv[2] : base + "/logvane-merged-grep-bench";
    const std::string work = base + "/logvane-merged-grep-bench-out-" + std::to_string(::getpid());
    std::filesystem::create_directories(work);
    ::setenv("XDG_CONFIG_HOME", work.c_str(), 1);
    const int last_day = *DayFromDate(2026, 3, 14);

    MergedGrepQuery query;
    query.from_day = last_day - kDays + 1;
    query.to_day = last_day;
    std::vector<std::string> files;
    std::printf("Making %d channels x %d days of %zu MiB files in %s ...\n", kChannels, kDays, mib,
                root.c_str());
    for (int c = 0; c < kChannels; ++c) {
        const std::string prefix = {static_cast<char>('A' + c), 'X'};
        const std::string folder = root + "/CH" + std::to_string(c);
        std::filesystem::create_directories(folder);
        query.channels.push_back({"Ch" + std::to_string(c), folder, prefix});
        for (int d = query.from_day; d <= query.to_day; ++d) {
            std::string date = FormatIsoDay(d);
            date.erase(std::remove(date.begin(), date.end(), '-'), date.end());
            const std::string path = folder + "/" + prefix + date + ".log";
            std::error_code ec;
            const uintmax_t size = std::filesystem::file_size(path, ec);
            if ((ec || size < (mib << 20)) &&
                !MakeFile(path, mib << 20, static_cast<uint64_t>(c * 100 + d))) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            files.push_back(path);
        }
    }

    std::printf(
        "\nMB/s (MB = 10^6 bytes), best of %d, wall clock | processor time (user + system);\n"
        "ratio = merged / single-folder engine (CGrep::Grep over each channel's folder)\n",
        kRepeats);
    std::printf("\n%-12s %7s %7s %6s | %7s %7s %6s | %9s %10s %9s %11s %8s\n", "text", "merged",
                "1-folder", "ratio", "merged", "1-folder", "ratio", "first hit", "inversions",
                "hits", "GNU grep -c", "peak");
    std::printf("%-12s %7s %7s %6s | %7s %7s %6s | %9s %10s %9s %11s %8s\n", "", "MB/s", "MB/s", "",
                "MB/s", "MB/s", "", "ms", "", "", "", "MiB");
    bool ok = true;
    for (const char* needle : {"error: disk", "continued", "request"}) {
        query.what = needle;
        MergedFigures best;
        double single = 1e9;
        double best_cpu = 1e9;
        double single_cpu = 1e9;
        for (int i = 0; i < kRepeats; ++i) {
            const MergedFigures f = RunMerged(query);
            if (i == 0 || f.seconds < best.seconds) best = f;
            best_cpu = std::min(best_cpu, f.cpu);
            CGrep grep;  // match case off, as the merged search's default
            const double cpu_before = CpuSeconds();
            const auto begin = std::chrono::steady_clock::now();
            for (const GrepChannel& channel : query.channels) {
                (void)grep.Grep(needle, channel.folder, "*.log");
            }
            single = std::min(single, Seconds(std::chrono::steady_clock::now() - begin));
            single_cpu = std::min(single_cpu, CpuSeconds() - cpu_before);
        }
        const long gnu = GnuCount(needle, files, work + "/gnu.out");
        const double mb = static_cast<double>(best.bytes) / 1e6;
        const double peak = PeakMib(query);
        std::printf(
            "%-12s %7.0f %7.0f %5.2fx | %7.0f %7.0f %5.2fx | %9.1f %10llu %9llu %11ld %8.1f\n",
            needle, mb / best.seconds, mb / single, single / best.seconds, mb / best_cpu,
            mb / single_cpu, single_cpu / best_cpu, best.first_hit * 1e3,
            static_cast<unsigned long long>(best.inversions),
            static_cast<unsigned long long>(best.hits), gnu, peak);
        ok = ok && best.hits > 0 && best.inversions == 0 && static_cast<long>(best.hits) == gnu &&
             peak < 64;
    }
    std::printf("\n%.0f MB searched per run. %s\n",
                static_cast<double>(files.size()) * static_cast<double>(mib << 20) / 1e6,
                ok ? "Zero inversions, counts equal to GNU grep's, peak under 64 MiB."
                   : "A TARGET WAS MISSED (see above).");
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}

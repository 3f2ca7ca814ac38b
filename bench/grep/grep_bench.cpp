// Grep benchmark: searches 20 stamped log files of 10 MiB with CGrep::Grep and, in the same
// run and on the same files, with GNU grep (-F -n, LC_ALL=C, output to a file), and prints the
// throughput of both, their ratio and whether the hit counts agree.
//
// Usage: grep_bench [data folder]   (default: $TMPDIR or /tmp, + "/logvane-grep-bench")
// The files are made once (deterministically) and kept for later runs.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "monitor/grep/grep.h"

// Times two search engines over one generated data set. MakeFiles hands main the list of log
// files, which main reads once so that disk speed stays out of the figures. Each entry of the case
// table then runs several rounds, one search by CGrep in this process followed by one by
// RunGnuGrep in a child process. The best times become the printed speeds, and the lines in the
// two output files, counted after the last round, become the hit counts. The exit status is 1 if a
// step fails or if counts that must agree differ.
extern char** environ;

namespace {

constexpr int kFiles = 20;
constexpr size_t kFileSize = size_t{10} << 20;
constexpr int kRepeats = 5;

// xorshift64*: the same files on every machine.
struct Random {
    // Must not be zero: shifts and xors of zero give zero, so the generator would return 0
    // forever.
    uint64_t state;
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    // A value from 0 to n - 1; n must not be 0, as it is a divisor.
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
};

// "request" is one of the 48 words and a line draws 4 to 11 of them, so roughly one line in seven
// holds it. That makes it the frequent needle of the cases in main. No word here contains "error",
// which leaves the rare needle to kErrorForms.
const char* const kWords[] = {
    "request", "connection", "client",  "server", "session", "timeout", "started",  "finished",
    "queue",   "worker",     "thread",  "buffer", "packet",  "send",    "receive",  "open",
    "close",   "channel",    "user",    "login",  "logout",  "file",    "written",  "read",
    "bytes",   "status",     "ok",      "ready",  "waiting", "retry",   "config",   "loaded",
    "value",   "port",       "address", "state",  "changed", "update",  "database", "query",
    "cache",   "hit",        "miss",    "id",     "=",       "->",      "done",     "pending"};
// The forms of "error" that about one line in 1,000 holds; some are words, some are not.
const char* const kErrorForms[] = {"error",   "Error:",   "ERROR",   "errors",
                                   "(error)", "my_error", "error42", "errors error"};

// Writes one file line by line (so that making the files does not add to the memory figure).
bool MakeFile(const std::string& path, uint64_t seed) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    // The + 1 gives file 0, whose product is 0, a usable non-zero state.
    Random random{seed * 0x9E3779B97F4A7C15ULL + 1};
    // File n starts at hour n, so file 19 starts at 19:00. Steps of 0 to 39 ms follow, so times
    // never run backwards within a file, though neighbouring lines may share a stamp.
    uint64_t ms = seed * 3'600'000;
    size_t written = 0;
    std::string line;
    while (written < kFileSize) {
        ms += random.Below(40);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp,
                      "[%02d:%02d:%02d.%03d]:", static_cast<int>(ms / 3'600'000 % 24),
                      static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60),
                      static_cast<int>(ms % 1000));
        line = stamp;
        const size_t words = 4 + random.Below(8);
        // error_at equal to words means no error form in this line, because the loop index never
        // reaches it.
        const size_t error_at = random.Below(1000) == 0 ? random.Below(words) : words;
        for (size_t i = 0; i < words; ++i) {
            if (i > 0) line += ' ';
            if (i == error_at) {
                line += kErrorForms[random.Below(std::size(kErrorForms))];
            } else {
                line += kWords[random.Below(std::size(kWords))];
                // The number is attached without a space, as in "request42". Such a line still
                // counts as a plain hit but not as a whole word for GNU grep, where digits belong
                // to words.
                if (random.Below(4) == 0) line += std::to_string(random.Below(100000));
            }
        }
        // The last line is cut short so that the file is exactly kFileSize bytes; every other
        // line leaves room for at least one more character and CR LF.
        if (written + line.size() + 2 + 3 > kFileSize) line.resize(kFileSize - written - 2, '.');
        // With 44 bytes left, a 40-byte line is padded with dots to 42 and CR LF fills the file.
        // With 45 left it stays as it is and leaves 3, enough for one character and CR LF, so the
        // subtraction above cannot wrap below zero.
        line += "\r\n";
        written += line.size();
        std::fwrite(line.data(), 1, line.size(), out);
    }
    // The error flag is sticky, so one check covers all the writes, but it must be read before
    // fclose ends the stream. The result of fclose counts too, since the last buffered bytes are
    // written there.
    const bool ok = !std::ferror(out);
    return std::fclose(out) == 0 && ok;
}

std::vector<std::string> MakeFiles(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "MA20240307-%03d.log", i + 1);
        const std::string path = folder + "/" + name;
        std::error_code ec;
        // For a missing file file_size sets ec and returns the largest uintmax_t, which differs
        // from kFileSize, so the file gets made. An existing file is judged by size alone: after a
        // change to MakeFile that keeps the size, old files must be deleted by hand.
        if (std::filesystem::file_size(path, ec) != kFileSize &&
            !MakeFile(path, static_cast<uint64_t>(i))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        paths.push_back(path);
    }
    return paths;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Counts newline characters, so an unterminated last line is not included. A file that cannot be
// opened gives 0, the same as an empty one.
size_t CountLines(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return 0;
    size_t lines = 0;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        lines += static_cast<size_t>(std::count(buffer, buffer + got, '\n'));
    }
    std::fclose(in);
    return lines;
}

// Covers all threads of this process, so a search that runs in parallel can use more CPU time than
// wall time.
double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The total covers only children that have ended and been waited for, so a run's share is the
// difference between a reading before the spawn and one after waitpid.
double ChildCpuSeconds() {
    rusage r{};
    ::getrusage(RUSAGE_CHILDREN, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The negative defaults mark a failed run: RunGnuGrep returns {} and main tests wall < 0.
struct Timing {
    double wall = -1;
    double cpu = -1;
};

// Runs GNU grep with its output in `out_path`; its wall and CPU time (negative on failure).
Timing RunGnuGrep(const std::vector<std::string>& options, const std::string& needle,
                  const std::vector<std::string>& files, const std::string& out_path) {
    std::vector<std::string> args = {"grep", "-F", "-n"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-e");
    args.push_back(needle);
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not grow or change from here until the
    // spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = {"LC_ALL=C"};
    for (char** e = environ; *e != nullptr; ++e) {
        // An inherited LC_ALL is dropped so that the child sees just the one set above.
        if (std::string(*e).rfind("LC_ALL=", 0) != 0) env_strings.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const double cpu_before = ChildCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    const auto end = std::chrono::steady_clock::now();
    // 0: lines found, 1: none found; anything else is a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return {};
    return {Seconds(end - begin), ChildCpuSeconds() - cpu_before};
}

struct Case {
    const char* label;
    const char* needle;
    int whole_word;
    int match_case;
    bool counts_must_agree;  // false where the two define a whole word differently
};

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp");
    const std::string folder = argc > 1 ? argv[1] : base + "/logvane-grep-bench";
    const std::string work = base + "/logvane-grep-bench-out-" + std::to_string(::getpid());
    std::filesystem::create_directories(work);
    ::setenv("XDG_CONFIG_HOME", work.c_str(), 1);

    std::printf("Making %d files of %zu MiB in %s ...\n", kFiles, kFileSize >> 20, folder.c_str());
    const std::vector<std::string> files = MakeFiles(folder);
    // 20 files of 10,485,760 bytes are 209.7 MB, so a search of 0.1 s is shown as 2097 MB/s.
    const double megabytes = static_cast<double>(kFiles) * static_cast<double>(kFileSize) / 1e6;
    for (const std::string& f : files) CountLines(f);  // into the page cache

    static const Case kCases[] = {
        {"rare, match case", "error", 0, 1, true},
        {"rare, ignore case", "error", 0, 0, true},
        {"frequent, match case", "request", 0, 1, true},
        {"frequent, ignore case", "REQUEST", 0, 0, true},
        {"rare, whole word, match case", "error", 1, 1, false},
        {"rare, whole word, ignore case", "error", 1, 0, false},
        {"frequent, whole word, ignore case", "request", 1, 0, false},
    };
    std::printf("\nMB/s (MB = 10^6 bytes), best of %d; wall clock, and CPU time (user + system)\n",
                kRepeats);
    std::printf("%-34s %-8s %7s %7s %6s | %7s %7s %6s | %s\n", "case", "text", "CGrep", "GNU",
                "ratio", "CGrep", "GNU", "ratio", "hits CGrep / GNU grep");
    const std::string gnu_out = work + "/gnu.out";
    bool all_agree = true;
    for (const Case& c : kCases) {
        CGrep grep;
        grep.m_whole_word = c.whole_word;
        grep.m_match_case = c.match_case;
        // Start values far above a real time, so the first round replaces them.
        Timing ours{1e9, 1e9};
        Timing theirs{1e9, 1e9};
        for (int i = 0; i < kRepeats; ++i) {
            std::filesystem::remove(CGrep::GetResultPath());
            const double cpu_before = CpuSeconds();
            const auto begin = std::chrono::steady_clock::now();
            // CGrep gets a folder and a pattern where GNU grep gets the list of files, so the
            // comparison presumes that no other file in the folder matches *.log.
            const int result = grep.Grep(c.needle, folder, "*.log");
            // Wall and CPU minimums are kept separately and may come from different rounds.
            ours.wall = std::min(ours.wall, Seconds(std::chrono::steady_clock::now() - begin));
            ours.cpu = std::min(ours.cpu, CpuSeconds() - cpu_before);
            if (result != 0) {
                std::fprintf(stderr, "Grep returned %d\n", result);
                return 1;
            }
            std::vector<std::string> options;
            if (!c.match_case) options.push_back("-i");
            if (c.whole_word) options.push_back("-w");
            const Timing t = RunGnuGrep(options, c.needle, files, gnu_out);
            if (t.wall < 0) {
                std::fprintf(stderr, "GNU grep could not run\n");
                return 1;
            }
            theirs.wall = std::min(theirs.wall, t.wall);
            theirs.cpu = std::min(theirs.cpu, t.cpu);
        }
        const size_t our_hits = CountLines(CGrep::GetResultPath());
        const size_t their_hits = CountLines(gnu_out);
        const bool agree = our_hits == their_hits;
        if (c.counts_must_agree && !agree) all_agree = false;
        // Ratios are GNU time divided by CGrep time: 0.10 s against 0.05 s prints 2.00x, so above
        // 1 means CGrep was faster.
        std::printf("%-34s %-8s %7.0f %7.0f %5.2fx | %7.0f %7.0f %5.2fx | %zu / %zu %s\n", c.label,
                    c.needle, megabytes / ours.wall, megabytes / theirs.wall,
                    theirs.wall / ours.wall, megabytes / ours.cpu, megabytes / theirs.cpu,
                    theirs.cpu / ours.cpu, our_hits, their_hits,
                    agree                 ? "agree"
                    : c.counts_must_agree ? "DIFFER"
                                          : "(whole word differs by definition)");
    }
    rusage self{};
    rusage children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    // Linux reports ru_maxrss in KiB, hence the division. For children it is the peak of the
    // largest one, not a sum over the runs.
    std::printf(
        "\nPeak resident memory: CGrep process %ld MiB, GNU grep %ld MiB (files of %zu MiB)\n",
        self.ru_maxrss / 1024, children.ru_maxrss / 1024, kFileSize >> 20);
    std::filesystem::remove_all(work);
    if (!all_agree) {
        std::printf("Hit counts differ where both mean the same.\n");
        return 1;
    }
    return 0;
}

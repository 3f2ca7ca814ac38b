// Archives a 10 MiB log file and a selection of 20 such files (200 MiB) with logbale and with
// Info-ZIP's "zip -6", in the same run on the same files, and prints wall time, CPU time,
// archive size and peak resident memory of each side by side, with the ratios.
//
//   archive_bench [--runs N] [--work FOLDER]
//
// The single file is archived by the built logbale exactly as the monitor starts it
// ("logbale /zip /del <file>", on a fresh copy each run). The selection is archived by the
// archiver's Save command core (SaveSelectedLogs), run in a fresh process of this program
// ("--save"), so that its peak memory is that of the archiving alone; and, when the window
// is built, by a Save through the archiver's window (offscreen, archive_window_bench, a
// process that loads Qt and the window code as logbale with its module does), which also
// reports the window thread's longest stall, the status updates per second and, in runs
// that are cancelled, how long Cancel took. The window's archive must be byte for byte the
// core's. The log text is generated deterministically: stamped lines of varied content, CR LF.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archiver/archiver_setting.h"
#include "archiver/log_selection.h"

namespace {

constexpr size_t kFileSize = 10u << 20;
constexpr int kFileCount = 20;

struct Random {
    uint64_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 11);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    template <size_t N>
    const char* Pick(const char* const (&items)[N]) {
        return items[Below(N)];
    }
};

// One realistic log file of exactly `size` bytes.
std::string MakeLog(size_t size, uint64_t seed) {
    static const char* const kLevels[] = {"INFO ", "INFO ", "INFO ", "DEBUG",
                                          "DEBUG", "WARN ", "TRACE", "ERROR"};
    static const char* const kThreads[] = {"http-worker-1", "http-worker-2", "http-worker-3",
                                           "db-pool",       "scheduler",     "cache",
                                           "payment",       "auth",          "main"};
    static const char* const kMethods[] = {"GET", "GET", "GET", "POST", "PUT", "DELETE"};
    static const char* const kPaths[] = {"/api/v2/orders", "/api/v2/customers", "/api/v1/login",
                                         "/static/app.js", "/api/v2/invoices",  "/health"};
    static const char* const kTables[] = {"orders", "customers", "invoices", "sessions",
                                          "audit_log"};
    static const char* const kRegions[] = {"eu-west-2", "us-east-1", "ap-south-1"};
    static const char* const kErrors[] = {"timeout after 3000 ms", "connection reset by peer",
                                          "invalid signature", "deadlock detected",
                                          "quota exceeded"};
    Random r{seed * 0x9E3779B97F4A7C15ull + 1};
    std::string text;
    text.reserve(size + 512);
    uint64_t ms = 8 * 3600000ull + r.Below(3600000);
    char line[512];
    while (text.size() < size) {
        ms += r.Below(40);
        int n = std::snprintf(line, sizeof line, "[%02u:%02u:%02u.%03u]: %s [%s] ",
                              static_cast<unsigned>(ms / 3600000 % 24),
                              static_cast<unsigned>(ms / 60000 % 60),
                              static_cast<unsigned>(ms / 1000 % 60),
                              static_cast<unsigned>(ms % 1000), r.Pick(kLevels), r.Pick(kThreads));
        text.append(line, static_cast<size_t>(n));
        switch (r.Below(6)) {
            case 0:
            case 1:
                n = std::snprintf(line, sizeof line,
                                  "%s %s/%u from 10.%u.%u.%u:%u -> %u in %u ms (%u bytes)",
                                  r.Pick(kMethods), r.Pick(kPaths), r.Below(100000), r.Below(4),
                                  r.Below(256), r.Below(256), 1024 + r.Below(60000),
                                  r.Below(10) ? 200u : 404u, r.Below(300), r.Below(65536));
                break;
            case 2:
                n = std::snprintf(line, sizeof line,
                                  "query id=0x%08x rows=%u time=%u.%02ums sql=SELECT * FROM %s "
                                  "WHERE id = %u",
                                  r.Next(), r.Below(50), r.Below(20), r.Below(100), r.Pick(kTables),
                                  r.Below(1000000));
                break;
            case 3:
                n = std::snprintf(line, sizeof line,
                                  "cache miss ratio 0.%02u above threshold 0.25 for region %s",
                                  r.Below(100), r.Pick(kRegions));
                break;
            case 4:
                n = std::snprintf(line, sizeof line,
                                  "transaction %08x-%04x-%04x failed: %s, retry %u/5", r.Next(),
                                  r.Below(65536), r.Below(65536), r.Pick(kErrors), r.Below(6));
                break;
            default:
                n = std::snprintf(line, sizeof line, "tick %llu queue=%u active=%u idle=%u",
                                  static_cast<unsigned long long>(ms / 10), r.Below(40), r.Below(8),
                                  r.Below(8));
                break;
        }
        text.append(line, static_cast<size_t>(n));
        text += "\r\n";
    }
    text.resize(size);
    return text;
}

struct Measure {
    double wall = 0;   // seconds
    double cpu = 0;    // user + system seconds
    long rss_kib = 0;  // peak resident memory
    int status = -1;
};

// "--measure <cwd> <program> <args...>": runs the program in `cwd` (output to /dev/null),
// waits for it and prints "<wall s> <cpu s> <peak RSS KiB> <status>". The measuring process
// is a fresh, small image, because a child's peak memory also counts the pages of the
// process it was forked from.
int MeasureMode(int argc, char** argv) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(argv[2]) != 0) ::_exit(127);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execvp(argv[3], argv + 3);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) < 0) return 1;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
    std::printf("%.6f %.6f %ld %d\n", wall, cpu, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    (void)argc;
    return 0;
}

// Runs `argv` in `cwd` through a measuring process of this program.
Measure RunMeasured(const std::vector<std::string>& argv, const std::string& cwd) {
    static const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = "'" + self + "' --measure '" + cwd + "'";
    for (const auto& a : argv) command += " '" + a + "'";
    Measure m;
    std::fflush(stdout);
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf %lf %ld %d", &m.wall, &m.cpu, &m.rss_kib, &m.status) != 4) {
            m.status = -1;
        }
        ::pclose(pipe);
    }
    return m;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The median of each figure over the runs.
Measure Median(std::vector<Measure> runs) {
    auto mid = [&](auto field) {
        std::sort(runs.begin(), runs.end(),
                  [&](const Measure& a, const Measure& b) { return a.*field < b.*field; });
        return runs[runs.size() / 2].*field;
    };
    Measure m;
    m.wall = mid(&Measure::wall);
    m.cpu = mid(&Measure::cpu);
    m.rss_kib = mid(&Measure::rss_kib);
    m.status = 0;
    for (const auto& r : runs) m.status = std::max(m.status, r.status);
    return m;
}

void PrintRow(const char* what, const char* tool, const Measure& m, uint64_t size) {
    std::printf("%-22s %-8s %8.3f %8.3f %12llu %9.1f %s\n", what, tool, m.wall, m.cpu,
                static_cast<unsigned long long>(size), m.rss_kib / 1024.0,
                m.status == 0 ? "" : "(FAILED)");
}

void PrintRatio(const char* what, const Measure& ours, const Measure& zip, uint64_t our_size,
                uint64_t zip_size) {
    std::printf("%-22s time %.2fx of zip -6, size %+.3f%%, peak RSS %.1f MiB\n", what,
                ours.wall / zip.wall,
                100.0 * (static_cast<double>(our_size) - static_cast<double>(zip_size)) /
                    static_cast<double>(zip_size),
                ours.rss_kib / 1024.0);
}

// "--save <log root> <save folder>": the Save command core on channel 0 (MAIN_LOG) for today.
int SaveMode(const std::string& root, const std::string& save) {
    ArchiverSettings s;
    s.log_max = 1;
    s.log_root = root;
    s.dir_names[0] = "MAIN_LOG";
    s.save_path = save;
    SaveChoice choice;
    choice.channels[0] = true;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    choice.first = choice.last = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    SaveResult result = SaveSelectedLogs(s, choice, now, nullptr);
    return result.outcome == SaveOutcome::kSaved && result.entry_count == kFileCount ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--save") == 0) return SaveMode(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0) return MeasureMode(argc, argv);
    int runs = 3;
    std::string work;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--work") == 0) work = argv[i + 1];
    }
    bool own_work = work.empty();
    if (own_work) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/logbale-bench-XXXXXX";
        if (!::mkdtemp(tmpl.data())) return 1;
        work = tmpl;
    }
    namespace fs = std::filesystem;
    const std::string root = work + "/Log";
    const std::string folder = root + "/MAIN_LOG";
    const std::string saves = work + "/saves";
    const std::string bin = work + "/bin";
    for (const auto& f : {folder, saves, bin, work + "/home"}) fs::create_directories(f);
    fs::copy_file(LOGBALE_PATH, bin + "/logbale", fs::copy_options::overwrite_existing);
    ::setenv("HOME", (work + "/home").c_str(), 1);

    std::vector<std::string> names;
    for (int i = 0; i < kFileCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "MA20261214-%03d.log", i + 1);
        names.push_back(name);
        std::ofstream(folder + "/" + name, std::ios::binary) << MakeLog(kFileSize, i + 1);
    }
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("logbale vs zip -6: %d runs each (median), %ld cores, load average %.1f, %s\n",
                runs, ::sysconf(_SC_NPROCESSORS_ONLN), load[0], work.c_str());
    std::printf("%-22s %-8s %8s %8s %12s %9s\n", "case", "tool", "wall s", "cpu s", "bytes",
                "RSS MiB");

    // One 10 MiB file, as the monitor hands it over: a fresh copy each run, which logbale
    // packs and then deletes.
    std::vector<Measure> ours, theirs;
    const std::string single = "MA20261214-100.log";
    const std::string single_path = folder + "/" + single;
    const std::string single_zip = folder + "/MA20261214-100.zip";
    const std::string info_zip = work + "/single-zip6.zip";
    for (int r = 0; r < runs; ++r) {
        fs::copy_file(folder + "/" + names[0], single_path, fs::copy_options::overwrite_existing);
        ::unlink(info_zip.c_str());
        theirs.push_back(RunMeasured({"zip", "-q", "-6", "-X", info_zip, single}, folder));
        ours.push_back(RunMeasured({bin + "/logbale", "/zip", "/del", single_path}, work));
        if (fs::exists(single_path)) ours.back().status = 1;  // /del must have deleted it
    }
    uint64_t our_size = FileSize(single_zip), zip_size = FileSize(info_zip);
    Measure a = Median(ours), b = Median(theirs);
    PrintRow("10 MiB file /zip /del", "logbale", a, our_size);
    PrintRow("10 MiB file", "zip -6", b, zip_size);
    ::unlink(single_zip.c_str());

    // The 200 MiB selection, by the Save command core.
    ours.clear();
    theirs.clear();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string sel_zip = work + "/selection-zip6.zip";
    uint64_t sel_size = 0;
    for (int r = 0; r < runs; ++r) {
        for (auto& e : fs::directory_iterator(saves)) fs::remove(e.path());
        ours.push_back(RunMeasured({self, "--save", root, saves}, work));
        for (auto& e : fs::directory_iterator(saves)) sel_size = FileSize(e.path().string());
        ::unlink(sel_zip.c_str());
        std::vector<std::string> zip_args = {"zip", "-q", "-6", "-X", sel_zip};
        for (const auto& n : names) zip_args.push_back("MAIN_LOG/" + n);
        theirs.push_back(RunMeasured(zip_args, root));
    }
    Measure c = Median(ours), d = Median(theirs);
    uint64_t sel_zip_size = FileSize(sel_zip);
    PrintRow("20 x 10 MiB selection", "logbale", c, sel_size);
    PrintRow("20 x 10 MiB selection", "zip -6", d, sel_zip_size);
    std::string core_archive;
    for (auto& e : fs::directory_iterator(saves)) core_archive = ReadFile(e.path().string());

#ifdef ARCHIVE_WINDOW_BENCH
    // The same selection through the window: time and memory of the whole process (Qt's start
    // included), the window thread's longest stall, the status updates per second.
    struct WindowRun {
        Measure m;
        double save_s = 0, gap_ms = 0, own_ms = 0, cancel_ms = -1;
        int updates = 0, result = -1;
    };
    auto run_window = [&](int cancel_after_ms) {
        WindowRun w;
        for (auto& e : fs::directory_iterator(saves)) fs::remove(e.path());
        const std::string report = work + "/window-report.txt";
        std::vector<std::string> args = {ARCHIVE_WINDOW_BENCH, root, saves, report};
        if (cancel_after_ms >= 0) args.push_back(std::to_string(cancel_after_ms));
        w.m = RunMeasured(args, work);
        if (FILE* f = std::fopen(report.c_str(), "r")) {
            if (std::fscanf(f, "%lf %lf %lf %d %lf %d", &w.save_s, &w.gap_ms, &w.own_ms, &w.updates,
                            &w.cancel_ms, &w.result) != 6) {
                w.m.status = -1;
            }
            std::fclose(f);
        }
        return w;
    };
    std::vector<Measure> window_runs;
    double worst_gap = 0, worst_own = 0, save_s = 0, rate = 0;
    bool identical = true;
    for (int r = 0; r < runs; ++r) {
        WindowRun w = run_window(-1);
        window_runs.push_back(w.m);
        worst_gap = std::max(worst_gap, w.gap_ms);
        worst_own = std::max(worst_own, w.own_ms);
        save_s = std::max(save_s, w.save_s);
        rate = std::max(rate, w.updates / std::max(w.save_s, 1e-3));
        std::string window_archive;
        for (auto& e : fs::directory_iterator(saves)) window_archive = ReadFile(e.path().string());
        identical = identical && !window_archive.empty() && window_archive == core_archive;
    }
    Measure e = Median(window_runs);
    PrintRow("20 x 10 MiB selection", "window", e, sel_size);
    double worst_cancel = 0;
    bool cancel_left_nothing = true;
    for (int r = 0; r < runs; ++r) {
        WindowRun w = run_window(300 + 150 * r);
        worst_cancel = std::max(worst_cancel, w.cancel_ms);
        cancel_left_nothing = cancel_left_nothing && w.m.status == 0 && fs::is_empty(saves);
    }
#endif

    std::printf("\n");
    PrintRatio("10 MiB file /zip /del:", a, b, our_size, zip_size);
    PrintRatio("20 x 10 MiB selection:", c, d, sel_size, sel_zip_size);
#ifdef ARCHIVE_WINDOW_BENCH
    PrintRatio("Save through window:", e, d, sel_size, sel_zip_size);
    std::printf("%-22s at most %.3f s inside Save; archive %s the core's\n", "", save_s,
                identical ? "byte for byte" : "DIFFERS from");
    std::printf(
        "%-22s longest stall %.1f ms (%.1f ms of it not waiting for a processor), at most %.1f "
        "status updates/s\n",
        "window thread:", worst_gap, worst_own, rate);
    std::printf("%-22s longest %.1f ms from the click to the closed dialog; %s\n",
                "cancel:", worst_cancel, cancel_left_nothing ? "nothing left" : "SOMETHING LEFT");
#endif
    std::printf(
        "targets: selection <= 0.60x (core and window), single file /zip /del <= 1.00x, size "
        "within 0.5%%, core peak RSS < 32 MiB, window peak RSS < 64 MiB, stall <= 50 ms, "
        "about 30 updates/s, cancel <= 200 ms\n");

    if (own_work) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    bool ok = a.status == 0 && b.status == 0 && c.status == 0 && d.status == 0;
#ifdef ARCHIVE_WINDOW_BENCH
    ok = ok && e.status == 0 && identical && cancel_left_nothing;
#endif
    return ok ? 0 : 1;
}

// Per-message work of the two intakes without sockets: the designed routing of a datagram
// (the UTF-8 check and CMsgManager::RouteToBatch, as the receive thread does it) beside the
// syslog intake's (SyslogLineMaker::MakeParts and CMsgManager::AddLineToBatch), over the same
// number of messages of the forms syslog_load and common senders produce. Prints nanoseconds per
// message (processor time of the thread, the best of several passes), and each form's ratio to the
// designed routing measured in the same run.
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reception/msg_manager.h"
#include "reception/syslog_line.h"
#include "settings/setting.h"
#include "utility/string_util.h"

namespace {

// Processor time of this thread: on a loaded machine the wall clock also counts the time
// other processes had the processor.
double ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

constexpr size_t kBatch = 256;  // lines per batch, as one receive call takes at most

// `count` messages made from `prefix`, a ten-digit number and `size` bytes of 'x' in all.
std::vector<std::string> Numbered(const std::string& prefix, size_t count, size_t size,
                                  const std::string& suffix = "") {
    std::vector<std::string> messages;
    messages.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char number[24];
        std::snprintf(number, sizeof(number), "%010zu", i);
        std::string text = number;
        text.resize(std::max(size, text.size()), 'x');
        messages.push_back(prefix + text + suffix);
    }
    return messages;
}

void ClearBatch(CRouteBatch& batch) {
    for (CRouteBatch::Channel& channel : batch.channels) {
        channel.file.Clear();
        channel.page.Clear();
        channel.times.clear();
    }
    batch.used = 0;
    batch.held = 0;
    batch.held_bytes = 0;
}

// Takes `total` messages, cycling through `messages` (one receive batch's worth, which the
// receive call has just brought into the cache), a batch at a time.
template <typename Take>
double BestNsPerMessage(const std::vector<std::string>& messages, size_t total, int passes,
                        Take take) {
    double best = 1e300;
    for (int pass = 0; pass < passes; ++pass) {
        CRouteBatch batch;
        const double start = ThreadCpuNs();
        for (size_t i = 0; i < total; ++i) {
            take(messages[i % messages.size()], static_cast<uint32_t>(i + 1), batch);
            if ((i + 1) % kBatch == 0) ClearBatch(batch);
        }
        const double ns = ThreadCpuNs() - start;
        best = std::min(best, ns / static_cast<double>(total));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 15;
    // As the monitor does (process_setup.cpp): freed blocks stay in the heap for the next ones.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    char root[] = "/tmp/syslog_line_bench.XXXXXX";
    if (::mkdtemp(root) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    CSetting settings;
    SetDefaultSettings(settings);
    settings.LogRoot = root;
    settings.LogMax = 3;
    const char* prefixes[] = {"MA", "DB", "WB"};
    const char* captions[] = {"Main", "Database", "Web"};
    for (size_t i = 0; i < 3; ++i) {
        settings.Log[i].Prefix = prefixes[i];
        settings.Log[i].Caption = captions[i];
        settings.Log[i].DirName = "CH" + std::to_string(i);
    }
    CMsgManager manager(settings);
    SyslogRoutes routes = SyslogRoutes::FromSettings(settings);
    SyslogLineMaker maker(routes);
    char host[256] = "-";
    ::gethostname(host, sizeof(host) - 1);

    timespec received{};
    clock_gettime(CLOCK_REALTIME, &received);
    std::string line;  // the start of each line, reused as the intake's thread does
    auto syslog = [&](const std::string& message, uint32_t, CRouteBatch& batch) {
        std::string_view tail;
        const int channel = maker.MakeParts(message, received, line, tail);
        manager.AddLineToBatch(channel, line, tail, 0, batch);
    };
    std::string converted;
    auto designed = [&](const std::string& message, uint32_t key, CRouteBatch& batch) {
        std::string_view text = message;
        if (!UtilsLib::CStringUtil::IsValidUtf8(text)) {
            converted = UtilsLib::CStringUtil::ToValidUtf8(text);
            text = converted;
        }
        manager.RouteToBatch(text, key, batch);
    };

    struct Form {
        const char* name;
        std::vector<std::string> messages;
    };
    const std::string h(host);
    const Form forms[] = {
        {"RFC 5424 (syslog_load)",
         Numbered("<14>1 2026-12-14T09:05:07.042+01:00 " + h + " load 0 - - ", kBatch, 100)},
        {"RFC 5424, structured data",
         Numbered("<11>1 2026-12-14T08:05:07.042123Z web-1.example.org api 4711 - "
                  "[origin ip=\"10.0.0.7\"][meta seq=\"12\" x=\"a\\\"b\"] \xEF\xBB\xBF",
                  kBatch, 100)},
        {"RFC 3164 (logger)", Numbered("<13>Dec 14 09:05:07 " + h + " web[77]: ", kBatch, 100)},
        {"bare (Python)", Numbered("<11>Web: ", kBatch, 100, std::string(1, '\0'))},
    };
    const std::vector<std::string> plain = Numbered("", kBatch, 100, "\n");

    std::printf("per-message work, %zu messages of 100-byte texts, best of %d passes\n", count,
                passes);
    const double reference = BestNsPerMessage(plain, count, passes, designed);
    std::printf("%-28s %8.1f ns/message\n", "designed datagram (routing)", reference);
    for (const Form& form : forms) {
        const double ns = BestNsPerMessage(form.messages, count, passes, syslog);
        std::printf("%-28s %8.1f ns/message  %.2fx the designed routing\n", form.name, ns,
                    ns / reference);
    }
    ::rmdir(root);
    return 0;
}

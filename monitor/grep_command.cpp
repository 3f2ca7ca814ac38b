/*
 * Carries out one search of the stored logs from the command line, from parsed options to exit
 * status. RunGrepCommand turns the options and settings into a query, refuses bad ones before any
 * search, and hands the query to MergedGrep, whose callbacks format hits into a buffer that is
 * written in pieces. ReadSettingsForGrep and LocalToday supply the settings and the day that a
 * caller passes in, so the search itself does not ask for the date.
 */
#include "monitor/grep_command.h"

#include <chrono>
#include <ctime>
#include <string>

#include "monitor/grep/day_file.h"
#include "monitor/grep/merged_grep.h"
#include "utility/file_util.h"

namespace {

// Output is written in large pieces, but never held while the search may take longer: before
// each read of the logs whatever waits goes out after at most this long.
constexpr auto kHoldAtMost = std::chrono::milliseconds(50);
constexpr size_t kOutputPiece = 64 * 1024;

}  // namespace

// When the file cannot be read, the defaults stay in force and nothing is reported.
CSetting ReadSettingsForGrep(const std::string& ini_path) {
    CSetting settings;
    SetDefaultSettings(settings);
    std::string text;
    if (UtilsLib::ReadSmallTextFile(ini_path, text) == UtilsLib::SmallFileRead::kRead) {
        ApplySettingsText(settings, text);
    }
    return settings;
}

int LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    return DayFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).value_or(0);
}

int RunGrepCommand(const GrepCommandOptions& options, const CSetting& settings, int today,
                   std::FILE* out, std::FILE* err) {
    MergedGrepQuery query;
    query.what = options.what;
    query.options = {options.regex, options.whole_word, options.match_case};
    // The last day is settled first because the first day defaults to it: with only
    // --to=2026-03-13 the search covers just that day, and with neither option just today.
    query.to_day = options.to.empty() ? today : ParseIsoDay(options.to).value_or(today);
    query.from_day =
        options.from.empty() ? query.to_day : ParseIsoDay(options.from).value_or(today);
    query.zip = options.zip;
    if (query.from_day > query.to_day) {
        std::fprintf(err, "logvane: --from %s is after the last day searched, %s\n",
                     FormatIsoDay(query.from_day).c_str(), FormatIsoDay(query.to_day).c_str());
        return kGrepExitError;
    }
    for (int i = 0; i < settings.LogMax && i < kChannelCount; ++i) {
        const CLogSetting& log = settings.Log[static_cast<size_t>(i)];
        query.channels.push_back({log.Caption, GetChannelFolder(settings, i), log.Prefix});
    }
    // All prefixes are checked before any channel is dropped, so a mistyped one ends the command
    // instead of quietly narrowing the search. The comparison is exact, including case.
    for (const std::string& prefix : options.channels) {
        bool known = false;
        for (const GrepChannel& channel : query.channels) known = known || channel.prefix == prefix;
        if (!known) {
            std::fprintf(err, "logvane: --channel %s: no channel in use has this prefix\n",
                         prefix.c_str());
            return kGrepExitError;
        }
    }
    // Without --channel every channel in use stays. The list must be final before MergedGrep is
    // built, because the hits refer to channels by their index in it.
    if (!options.channels.empty()) {
        std::erase_if(query.channels, [&options](const GrepChannel& channel) {
            for (const std::string& prefix : options.channels) {
                if (channel.prefix == prefix) return false;
            }
            return true;
        });
    }

    MergedGrep grep(query);
    // Set for a query that cannot be run, such as one with a malformed regular expression.
    if (!grep.Error().empty()) {
        std::fprintf(err, "logvane: %s\n", grep.Error().c_str());
        return kGrepExitError;
    }
    std::string pending;
    auto last_out = std::chrono::steady_clock::now();
    // The fflush makes the hits visible to a reader at the other end of a pipe at once, instead of
    // leaving them in the stdio buffer.
    auto flush = [&]() {
        if (!pending.empty()) std::fwrite(pending.data(), 1, pending.size(), out);
        std::fflush(out);
        pending.clear();
        last_out = std::chrono::steady_clock::now();
    };
    bool write_failed = false;
    bool first = true;
    grep.SetBeforeRead([&]() {
        // The time counts from the last write, not from when the waiting hit arrived: a hit found
        // 10 ms ago goes out now if nothing was written for 50 ms.
        if (!pending.empty() && std::chrono::steady_clock::now() - last_out >= kHoldAtMost) flush();
    });
    const MergedGrepSummary summary = grep.Run(
        [&](const MergedGrepHit& hit) {
            const GrepChannel& channel = query.channels[hit.channel];
            pending.append(channel.caption).append(" ").append(hit.file).append("(");
            pending.append(std::to_string(hit.line)).append("):").append(hit.text).append("\n");
            // The first hit goes out at once; later ones in pieces.
            if (pending.size() >= kOutputPiece || first) flush();
            first = false;
            // A failed write, for instance to a full disk, makes this callback return false from
            // then on, as further hits could not be delivered.
            if (std::ferror(out)) write_failed = true;
            return !write_failed;
        },
        [&](const std::string& why) {
            // Waiting hits go out before the message, so that both streams shown on one terminal
            // keep their order.
            flush();
            std::fprintf(err, "logvane: %s\n", why.c_str());
        });
    flush();
    // The stream is asked again because the last flush may be the one that failed.
    if (write_failed || std::ferror(out)) {
        std::fprintf(err, "logvane: cannot write the hits\n");
        return kGrepExitError;
    }
    // Errors outrank hits: one unreadable file gives status 2 even when other files matched.
    if (summary.errors > 0) return kGrepExitError;
    return summary.hits > 0 ? kGrepExitHits : kGrepExitNoHits;
}

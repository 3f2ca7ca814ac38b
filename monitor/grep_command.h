#pragma once

#include <cstdio>

#include "monitor/monitor_options.h"
#include "settings/setting.h"

// `logvane --grep TEXT`: searches the stored logs of the channels in use without starting a
// monitor, and prints every hit as "CAPTION FILE(LINE):TEXT" (LF ended) in time order across
// the channels, each as soon as the order allows.

// Exit statuses, as grep has them.
inline constexpr int kGrepExitHits = 0;
inline constexpr int kGrepExitNoHits = 1;
inline constexpr int kGrepExitError = 2;

// The settings as the monitor reads them (the file at `ini_path` over the defaults), without
// ever writing the file: a search changes nothing on disk.
CSetting ReadSettingsForGrep(const std::string& ini_path);

// Runs the search of `options` over the channels of `settings` (the first LogMax), for the days
// from `options` with `today` (days since 1970-01-01, see day_file.h) as the default. Hits go to
// `out`, one line per file that could not be read and any error in the options to `err`.
// kGrepExitError after any such error (also when hits were printed, as grep does), else
// kGrepExitHits or kGrepExitNoHits.
int RunGrepCommand(const GrepCommandOptions& options, const CSetting& settings, int today,
                   std::FILE* out, std::FILE* err);

// The local date of now as a day number.
int LocalToday();

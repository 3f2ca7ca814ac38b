#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "archiver/zip_writer.h"

// The Save command's second step: runs the ZIP writer on a worker thread of its own and
// reports to an observer (the progress dialog) through plain calls made on that worker
// thread. The observer's calls may block until the window thread has handled them; the
// worker waits meanwhile, so the observer reads Progress() while the writer stands still.

// Progress calls are passed on at most once per this interval (about 30 a second), however
// many entries and chunks the writer reports; begin, saving, the "Saving" progress, the
// messages and end always come.
inline constexpr std::chrono::milliseconds kSaveProgressInterval{33};

struct SaveJobCalls {
    std::function<void()> begin;     // once: Progress().range is known, position is 0
    std::function<void()> progress;  // Progress().position or status_text changed
    std::function<void()> saving;    // once: the archive is complete, a cancel comes too late
    // One of the writer's messages ("Cannot open temp file!", "Cannot save zip file!").
    std::function<void(const std::string&)> message;
    std::function<void()> end;  // the last call: the writer has returned, Result() is set
};

class SaveJob {
public:
    // Takes the entries and where to write them; nothing runs before Start().
    SaveJob(ZipEntryList entries, std::string archive_path, SaveJobCalls calls,
            ZipWriteOptions options = {});
    // Joins the worker. Destroy the job only after its end call has returned (or when it was
    // never started): a worker that still waits for a call on the destroying thread would
    // never end.
    ~SaveJob();
    SaveJob(const SaveJob&) = delete;
    SaveJob& operator=(const SaveJob&) = delete;

    // Starts the worker once; false when no thread could be started (no call will come).
    bool Start();
    // Asks the writer to stop; it does before the next entry or deflate step, and a run that
    // has not reached its saving call yet leaves no archive and no temporary file.
    void RequestCancel() { m_progress.cancel.store(1); }

    // The writer's position, range and status text; read them only inside a call.
    const CZipProgress& Progress() const { return m_progress; }
    // The writer's result; valid once the end call has come.
    ZipResult Result() const { return m_result; }
    const std::string& ArchivePath() const { return m_archive_path; }

private:
    void Run();
    void OnProgress();

    ZipEntryList m_entries;
    std::string m_archive_path;
    SaveJobCalls m_calls;
    ZipWriteOptions m_options;
    CZipProgress m_progress;
    ZipResult m_result = ZipResult::kEmptyList;
    // Worker-thread state of the progress throttle.
    bool m_saving = false;
    bool m_progress_sent = false;
    std::chrono::steady_clock::time_point m_last_progress{};
    std::thread m_worker;
};

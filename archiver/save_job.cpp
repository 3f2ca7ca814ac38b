#include "archiver/save_job.h"

#include "utility/thread_start.h"

SaveJob::SaveJob(ZipEntryList entries, std::string archive_path, SaveJobCalls calls,
                 ZipWriteOptions options)
    : m_entries(std::move(entries)),
      m_archive_path(std::move(archive_path)),
      m_calls(std::move(calls)),
      m_options(options) {
    m_progress.begin = [this] {
        if (m_calls.begin) m_calls.begin();
    };
    m_progress.progress = [this] { OnProgress(); };
    m_progress.saving = [this] {
        m_saving = true;
        if (m_calls.saving) m_calls.saving();
    };
    m_progress.message = [this](const std::string& text) {
        if (m_calls.message) m_calls.message(text);
    };
}

SaveJob::~SaveJob() {
    if (m_worker.joinable()) m_worker.join();
}

bool SaveJob::Start() {
    if (m_worker.joinable()) return false;
    return UtilsLib::StartThread(m_worker, [this] { Run(); });
}

void SaveJob::Run() {
    m_result = WriteZipArchive(m_entries, m_archive_path, &m_progress, m_options);
    if (m_calls.end) m_calls.end();
}

void SaveJob::OnProgress() {
    // Each passed-on call costs a round trip through the window thread and a repaint, so the
    // many small steps of a large selection are thinned out. After the saving call only the
    // "Saving" text follows, which must be seen.
    const auto now = std::chrono::steady_clock::now();
    if (!m_saving && m_progress_sent && now - m_last_progress < kSaveProgressInterval) return;
    m_progress_sent = true;
    m_last_progress = now;
    if (m_calls.progress) m_calls.progress();
}

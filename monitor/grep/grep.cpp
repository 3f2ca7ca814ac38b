#include "monitor/grep/grep.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "monitor/grep/grep_search.h"
#include "utility/file_util.h"
#include "utility/string_util.h"
#include "utility/unique_fd.h"

using UtilsLib::CStringUtil;

namespace {

std::string GrepFilePath(const char* name) {
    return UtilsLib::GetAppDataFolder() + "/Orvex/Logvane/" + name;
}

// The lines of the text file at `path`; false (and `lines` untouched) when it is missing, a
// folder, refused or cannot be read. Only a regular file of settings size is read, and a FIFO
// is never opened: the dialog reads these files on the window thread. `refusal` says why a
// file was refused ("" when none was).
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& refusal) {
    std::string text;
    const UtilsLib::SmallFileRead read = UtilsLib::ReadSmallTextFile(path, text);
    refusal.clear();
    if (read == UtilsLib::SmallFileRead::kRefused) {
        refusal = UtilsLib::SmallFileRefusal(path);
        // A file that grew past the bound while it was read is a regular file again now.
        if (refusal.empty()) refusal = "a file that grew past the bound while it was read";
    }
    if (read != UtilsLib::SmallFileRead::kRead) return false;
    CStringUtil::SplitLines(text, lines);
    return true;
}

// Whether the writers may replace or delete what is at `path`: not a file the readers refuse.
bool MayReplace(const std::string& path) { return UtilsLib::SmallFileRefusal(path).empty(); }

// The result file, written through a temporary file beside it that replaces it only when the
// whole result was written: a search never leaves a half-written result, and a search without
// hits never creates anything. Nothing is opened before the first write.
class ResultWriter {
public:
    explicit ResultWriter(std::string path) : m_path(std::move(path)) {}
    ~ResultWriter() { Discard(); }
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    bool Write(std::string_view bytes) {
        if (m_error != 0) return false;
        if (!m_fd.Valid()) {
            UtilsLib::EnsureFolderOf(m_path);
            static std::atomic<unsigned> serial{0};
            m_temp =
                m_path + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".tmp";
            m_fd.Reset(::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                              0666));
            if (!m_fd.Valid()) {
                m_error = UtilsLib::kFileOpenFailed;
                return false;
            }
        }
        if (!UtilsLib::WriteAll(m_fd.Get(), bytes.data(), bytes.size())) {
            m_error = UtilsLib::kFileIoError;
            return false;
        }
        return true;
    }

    // 0 when the written result replaced the result file, else the first failure's code.
    int Commit() {
        if (m_error == 0 && m_fd.Valid()) {
            if (!m_fd.Close()) {
                m_error = UtilsLib::kFileIoError;
            } else if (::rename(m_temp.c_str(), m_path.c_str()) != 0) {
                // Something that cannot be replaced (a folder) stands where the result goes.
                m_error = UtilsLib::kFileOpenFailed;
            } else {
                m_temp.clear();
            }
        }
        const int result = m_error;
        Discard();
        return result;
    }

    int Error() const { return m_error; }

    void Discard() {
        m_fd.Reset();
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
        m_temp.clear();
    }

private:
    std::string m_path;
    std::string m_temp;
    UtilsLib::UniqueFd m_fd;
    int m_error = 0;
};

}  // namespace

CGrep::CGrep() = default;
CGrep::~CGrep() = default;

std::string CGrep::GetHistoryPath() { return GrepFilePath("Grep.history"); }
std::string CGrep::GetConditionPath() { return GrepFilePath("Grep.Condition"); }
std::string CGrep::GetResultPath() { return GrepFilePath("Grep.Result"); }

int CGrep::LoadHistory() {
    m_history.clear();
    std::vector<std::string> lines;
    if (!ReadLines(GetHistoryPath(), lines, m_history_refusal)) return 0;
    for (std::string& line : lines) {
        if (!line.empty()) m_history.push_back(std::move(line));
    }
    return 0;
}

int CGrep::SaveHistory() {
    const std::string path = GetHistoryPath();
    UtilsLib::EnsureFolderOf(path);
    if (m_history.empty() || !MayReplace(path)) return 0;
    (void)UtilsLib::WriteTextFile(path, CStringUtil::Join(m_history, "\r\n"));
    return 0;
}

int CGrep::AddHistory(std::string_view text) {
    if (text.empty()) return -1;
    const auto found = std::find(m_history.begin(), m_history.end(), text);
    if (found != m_history.end()) m_history.erase(found);
    m_history.insert(m_history.begin(), std::string(text));
    SaveHistory();
    return 0;
}

int CGrep::ClearHistory() {
    m_history.clear();
    const std::string path = GetHistoryPath();
    if (UtilsLib::IsExistingNonFolder(path) && MayReplace(path)) {
        (void)UtilsLib::DeleteFileForced(path);
    }
    return 0;
}

int CGrep::LoadConditions() {
    m_whole_word = m_match_case = m_rewrite_pending = 0;
    std::vector<std::string> lines;
    if (!ReadLines(GetConditionPath(), lines, m_condition_refusal)) return 0;
    if (lines.size() > 2) {
        m_whole_word = CStringUtil::StringToInt(lines[0]) == 1 ? 1 : 0;
        m_match_case = CStringUtil::StringToInt(lines[1]) == 1 ? 1 : 0;
        m_rewrite_pending = CStringUtil::StringToInt(lines[2]) == 1 ? 1 : 0;
    }
    return 0;
}

int CGrep::SaveConditions() {
    const std::string path = GetConditionPath();
    UtilsLib::EnsureFolderOf(path);
    if (!MayReplace(path)) return 0;
    (void)UtilsLib::WriteTextFile(
        path, CStringUtil::Format("%d\r\n%d\r\n%d\r\n", m_whole_word, m_match_case, 0));
    return 0;
}

int CGrep::Grep(std::string_view find_what, const std::string& folder, const std::string& filter) {
    // An empty text would list every line of every file; the dialog never searches for it.
    // An empty folder names no folder (listing it would search the current one).
    if (find_what.empty() || folder.empty()) return kGrepNotFound;
    CStringUtil::CSortArray names;
    UtilsLib::ListFilesIn(folder, filter, names);
    names.Sort();

    GrepProgress progress;
    progress.files_total = names.size();
    if (m_progress) {
        for (const std::string& name : names) {
            uint64_t size = 0;
            if (UtilsLib::GetFileSize(folder + "/" + name, size)) progress.bytes_total += size;
        }
    }

    ResultWriter writer(GetResultPath());
    grepsearch::GrepSearcher searcher(find_what, m_whole_word == 1, m_match_case != 0);
    searcher.SetSink([&writer](std::string_view bytes) { return writer.Write(bytes); });
    searcher.SetCancelFlag(m_cancel);
    if (m_progress) {
        searcher.SetBytesRead([&](uint64_t bytes) {
            progress.bytes_done = bytes;
            m_progress(progress);
        });
    }
    for (const std::string& name : names) {
        // The folder as given, then "/": a folder ending in "/" gives "//", which is harmless.
        switch (searcher.SearchFile(folder + "/" + name, name)) {
            case grepsearch::GrepStatus::kDone:
                break;
            case grepsearch::GrepStatus::kCancelled:
                return kGrepCancelled;
            case grepsearch::GrepStatus::kSinkFailed:
                return writer.Error();
        }
        ++progress.files_done;
        if (m_progress) m_progress(progress);
    }
    if (!searcher.Finish()) return writer.Error();
    if (searcher.Hits() == 0) return kGrepNotFound;
    return writer.Commit();
}

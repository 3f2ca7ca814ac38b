#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Result of CGrep::Grep besides 0 (written) and the file codes -2 / -7 of a failed write.
inline constexpr int kGrepNotFound = -1;   // no line matched; the result file is untouched
inline constexpr int kGrepCancelled = -3;  // the cancel flag was set; the result file is untouched

// How far a search has come: files finished and bytes read so far, of the files listed and
// their sizes when the search started (a file still being written may outgrow its size).
struct GrepProgress {
    size_t files_done = 0;
    size_t files_total = 0;
    uint64_t bytes_done = 0;
    uint64_t bytes_total = 0;
};

// The grep engine: searches the files of one folder for a text and writes the hit lines to
// the result file, and keeps the history of search texts and the two options in small files
// of the application-data folder (<app data>/Orvex/Logvane). Holds no window code.
class CGrep {
public:
    // Empty history, all three flags 0.
    CGrep();
    virtual ~CGrep();

    // The two files are read as settings files are: only a regular file of at most
    // UtilsLib::kSmallFileMaxBytes, and a FIFO or device is never opened, so that a load never
    // blocks (the dialog loads on the window thread). Such a refused file is left alone: the
    // writers below neither replace nor delete it, and the Get...Refusal says why.

    // Replaces the history by the non-empty lines of the history file, in file order (empty
    // when the file is missing or refused). Always 0.
    int LoadHistory();
    // Writes every entry followed by CR LF, replacing the file; an empty history writes
    // nothing. Creates the folder first. Failures are ignored; always 0.
    int SaveHistory();
    // Moves `text` (or puts it) to the front of the history and saves it; -1 and no change
    // for an empty text, else 0. Entries are compared exactly, case included.
    int AddHistory(std::string_view text);
    // Empties the history and deletes the history file (read-only or not). Always 0.
    int ClearHistory();

    // Sets the three flags from the condition file: with more than two lines (the piece after
    // the last line end counts), a flag is 1 when its trimmed line reads as the number 1.
    // Otherwise, or without the file (or with a refused one), all flags are 0. Always 0.
    int LoadConditions();
    // Writes "%d" CR LF of whole word, match case and 0, replacing the file. Always 0.
    int SaveConditions();

    // Why the last load refused the history or condition file, in words that follow "it is"
    // (see UtilsLib::SmallFileRefusal); "" when it did not refuse it.
    const std::string& GetHistoryRefusal() const { return m_history_refusal; }
    const std::string& GetConditionRefusal() const { return m_condition_refusal; }

    // Full paths of the three files.
    static std::string GetHistoryPath();
    static std::string GetConditionPath();
    static std::string GetResultPath();

    // Searches the files directly in `folder` that match the wildcard `filter` (fnmatch), in
    // name order ignoring the case of A to Z, with the current whole word and match case
    // flags, and replaces the result file with one line "name(line):text" + CR LF per hit.
    // kGrepNotFound when nothing matched (also for an empty or missing folder), else 0, or -2
    // when the result file cannot be opened for writing, -7 when writing it fails,
    // kGrepCancelled after a cancel. Files that cannot be read count as empty.
    int Grep(std::string_view find_what, const std::string& folder, const std::string& filter);

    // Optional, for a caller that keeps a window alive during a search (which may then run on
    // another thread): `progress` is called on the searching thread after each piece read and
    // each file; `cancel` is read between pieces. Either may be empty / null.
    void SetProgress(std::function<void(const GrepProgress&)> progress) {
        m_progress = std::move(progress);
    }
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }

    // Search texts, most recent first.
    const std::vector<std::string>& GetHistory() const { return m_history; }

    // The options, read and set by the dialog directly: whole word is on when 1, match case
    // is off when 0, and rewrite pending (1: save the conditions at the next search) is set
    // only by loading a condition file whose third line is 1.
    int m_whole_word = 0;
    int m_match_case = 0;
    int m_rewrite_pending = 0;

private:
    std::vector<std::string> m_history;
    std::string m_history_refusal;
    std::string m_condition_refusal;
    std::function<void(const GrepProgress&)> m_progress;
    const std::atomic<bool>* m_cancel = nullptr;
};

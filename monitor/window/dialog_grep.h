#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "monitor/window_logic/grep_form.h"
#include "monitor/window_logic/grep_scope.h"

class CComboCompletion;
class CGrepResultList;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// The Grep dialog: search text (with the history), file filter, folder and the two options;
// Find searches the matching files of the folder and opens the result file in the external
// editor, or says "Not found!". The search runs on a worker thread so that the window thread
// keeps serving the ticks that write the log files: meanwhile the controls are disabled,
// Escape and the close button do nothing, and after about 300 ms a progress bar and a Cancel
// button show. Cancel ends the search and leaves the result file as it was, without a message.
// Enter runs Find only in the search field; elsewhere it does nothing.
//
// Beside the designed controls, a scope: this channel's folder (the designed search above), or
// all channels over a range of days (optionally their archives too). That search fills a result
// list inside the dialog while it runs, merged in time order and bounded to kMaxResultRows; it
// writes no result file. Enter or a double-click on a hit opens the editor at its line.
class CDialogGrep : public QDialog {
    Q_OBJECT
public:
    // `folder`: where the search starts (the shown channel's folder).
    explicit CDialogGrep(const std::string& folder, QWidget* parent = nullptr);
    // Cancels a search that still runs and waits for it.
    ~CDialogGrep() override;

    // The Find button: starts a search unless the search text is empty or one runs.
    void Find();
    // Cancel of a running search.
    void CancelSearch();
    bool IsSearching() const { return m_worker.joinable(); }

    // The most hits the result list holds; a search that finds more stops there.
    static constexpr int kMaxResultRows = 100'000;

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillHistory();
    void ClearHistory();
    void SetSearching(bool searching);
    void UpdateProgress();
    void OnSearchDone(int result);
    void FindAll(const std::string& find_what);
    void DrainHits();
    void OnAllDone(MergedGrepSummary summary, std::string first_error);
    void OpenHit(int row);
    void ShowScope();

    monitor::GrepSession m_session;
    CComboCompletion* m_search;
    QLineEdit* m_filter;
    QLineEdit* m_directory;
    QCheckBox* m_whole_word;
    QCheckBox* m_match_case;
    QPushButton* m_find;
    QPushButton* m_clear_history;
    QProgressBar* m_progress;
    QPushButton* m_cancel_button;
    QTimer* m_progress_timer;
    QElapsedTimer m_search_time;
    QComboBox* m_scope;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QCheckBox* m_archives;
    CGrepResultList* m_results;
    QLabel* m_status;
    QTimer* m_drain_timer;
    monitor::GrepHitQueue m_hits;
    bool m_all_search = false;  // the running search is the one over all channels

    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::mutex m_progress_lock;  // guards m_last_progress, written by the worker
    GrepProgress m_last_progress;
};

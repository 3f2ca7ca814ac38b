/*
 * Searches log files from a dialog in one of two ways, each on the worker thread m_worker. Find()
 * either hands a folder search to the session's engine, whose result is then opened as a whole, or
 * calls FindAll(), whose hits pass through the queue m_hits into the result list while the search
 * runs. The worker touches no widget: it posts OnSearchDone() or OnAllDone() to the window thread,
 * which joins it and frees the controls. Shared between the threads are the stop flag m_cancel,
 * the queue, and m_last_progress under m_progress_lock. SetSearching() brackets each search.
 */
#include "monitor/window/dialog_grep.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "monitor/grep/day_file.h"
#include "monitor/window/combo_completion.h"
#include "monitor/window/grep_result_list.h"
#include "monitor/window/qt_text.h"
#include "monitor/window_logic/editor_line.h"
#include "settings/setting.h"
#include "utility/process_util.h"
#include "utility/thread_start.h"

namespace {

// How long a search runs before its progress and the Cancel button show.
constexpr int kProgressDelayMs = 300;
// Rows moved from the searching thread into the result list per drain, every 50 ms: a bound on
// the window thread's time per step.
constexpr size_t kRowsPerDrain = 5000;

// A date that gives no day number becomes 0 instead of failing.
int DayOf(const QDate& date) {
    return DayFromDate(date.year(), date.month(), date.day()).value_or(0);
}

QLabel* Caption(const char* text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The type is tested first because the cast is valid only for key events. Key_Return is the main
// key, Key_Enter the one on the keypad.
bool IsEnter(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

// Builds the controls, then wires them, then sets their first state. The progress bar, Cancel
// button, status and result list start hidden and appear only when a search needs them.
CDialogGrep::CDialogGrep(const std::string& folder, QWidget* parent) : QDialog(parent) {
    setObjectName("grepDialog");
    setWindowTitle("Grep");

    m_search = new CComboCompletion(this);
    m_search->setObjectName("searchCombo");
    m_search->setMinimumWidth(320);
    m_filter = new QLineEdit(ToQt(monitor::GrepSession::kFilter), this);
    m_filter->setObjectName("filterEdit");
    m_directory = new QLineEdit(ToQt(folder), this);
    m_directory->setObjectName("directoryEdit");
    m_whole_word = new QCheckBox("Match whole word only", this);
    m_whole_word->setObjectName("wholeWordCheck");
    m_whole_word->setChecked(m_session.WholeWord());
    m_match_case = new QCheckBox("Match case", this);
    m_match_case->setObjectName("matchCaseCheck");
    m_match_case->setChecked(m_session.MatchCase());
    m_find = new QPushButton("Find", this);
    m_find->setObjectName("findButton");
    m_find->setDefault(true);
    m_clear_history = new QPushButton("Clear history", this);
    m_clear_history->setObjectName("clearHistoryButton");
    m_clear_history->setAutoDefault(false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("grepProgress");
    // Thousandths: UpdateProgress() scales the share done to this range.
    m_progress->setRange(0, 1000);
    m_cancel_button = new QPushButton("Cancel", this);
    m_cancel_button->setObjectName("grepCancelButton");
    m_cancel_button->setAutoDefault(false);
    m_progress->hide();
    m_cancel_button->hide();
    m_progress_timer = new QTimer(this);
    m_progress_timer->setInterval(50);
    m_scope = new QComboBox(this);
    m_scope->setObjectName("scopeCombo");
    // The order matters: ShowScope() and Find() take index 1 to mean all channels.
    m_scope->addItems({"This channel's folder", "All channels"});
    m_from = new QDateEdit(QDate::currentDate(), this);
    m_from->setObjectName("fromDate");
    m_to = new QDateEdit(QDate::currentDate(), this);
    m_to->setObjectName("toDate");
    for (QDateEdit* date : {m_from, m_to}) {
        date->setDisplayFormat("yyyy-MM-dd");
        date->setCalendarPopup(true);
    }
    m_archives = new QCheckBox("Archives too", this);
    m_archives->setObjectName("archivesCheck");
    m_results = new CGrepResultList(this);
    m_results->hide();
    m_status = new QLabel(this);
    m_status->setObjectName("grepStatus");
    m_status->hide();
    m_drain_timer = new QTimer(this);
    m_drain_timer->setInterval(50);

    auto* grid = new QGridLayout;
    grid->addWidget(Caption("Find what :", this), 0, 0);
    grid->addWidget(m_search, 0, 1, 1, 2);
    grid->addWidget(m_find, 0, 3);
    grid->addWidget(Caption("Filters :", this), 1, 0);
    grid->addWidget(m_filter, 1, 1);
    grid->addWidget(Caption("Directory :", this), 2, 0);
    grid->addWidget(m_directory, 2, 1, 1, 2);
    grid->setRowMinimumHeight(3, 8);
    grid->addWidget(m_whole_word, 4, 0, 1, 3);
    grid->addWidget(m_match_case, 5, 0, 1, 3);
    grid->addWidget(m_clear_history, 5, 3);
    auto* scope_row = new QHBoxLayout;
    scope_row->addWidget(m_scope);
    scope_row->addWidget(new QLabel("from", this));
    scope_row->addWidget(m_from);
    scope_row->addWidget(new QLabel("to", this));
    scope_row->addWidget(m_to);
    scope_row->addWidget(m_archives);
    scope_row->addStretch(1);
    grid->addWidget(Caption("Scope :", this), 6, 0);
    grid->addLayout(scope_row, 6, 1, 1, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 3);
    auto* progress_row = new QHBoxLayout;
    progress_row->addWidget(m_progress, 1);
    progress_row->addWidget(m_cancel_button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(progress_row);
    layout->addWidget(m_status);
    layout->addWidget(m_results, 1);
    // The dialog always takes its layout's size hint, so it grows when the results or the progress
    // row appear and shrinks when they go; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_find, &QPushButton::clicked, this, &CDialogGrep::Find);
    connect(m_clear_history, &QPushButton::clicked, this, &CDialogGrep::ClearHistory);
    connect(m_cancel_button, &QPushButton::clicked, this, &CDialogGrep::CancelSearch);
    connect(m_progress_timer, &QTimer::timeout, this, &CDialogGrep::UpdateProgress);
    connect(m_drain_timer, &QTimer::timeout, this, &CDialogGrep::DrainHits);
    connect(m_scope, &QComboBox::currentIndexChanged, this, &CDialogGrep::ShowScope);
    connect(m_results, &CGrepResultList::hitOpened, this, &CDialogGrep::OpenHit);
    // Enter is decided here for every control: Find in the search field, nothing elsewhere.
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_search, m_filter, m_directory, m_whole_word, m_match_case, m_find, m_clear_history,
             m_cancel_button, m_scope, m_from, m_to, m_archives}) {
        control->installEventFilter(this);
    }
    // Keys typed into an editable combo box go to its inner line edit, which is a widget of its
    // own and needs the filter too.
    m_search->lineEdit()->installEventFilter(this);

    FillHistory();
    m_clear_history->setEnabled(m_session.ClearHistoryEnabled());
    // The signal fires only on a change, so the initial scope has to be applied by hand.
    ShowScope();
    m_search->setFocus();
}

// The worker uses m_cancel, m_hits and m_session, so it must have ended before they are destroyed.
// The flag is set before join(), which would otherwise wait for the whole search. A completion
// call still queued is dropped by Qt along with this object.
CDialogGrep::~CDialogGrep() {
    if (m_worker.joinable()) {
        m_cancel = true;
        m_hits.Close();
        m_worker.join();
    }
}

// The folder and filter serve only the folder search; the dates and the archives box serve only
// the search of all channels.
void CDialogGrep::ShowScope() {
    const bool all = m_scope->currentIndex() == 1;
    m_filter->setEnabled(!all);
    m_directory->setEnabled(!all);
    m_from->setEnabled(all);
    m_to->setEnabled(all);
    m_archives->setEnabled(all);
}

void CDialogGrep::FillHistory() {
    m_search->clear();
    for (const std::string& entry : m_session.History()) m_search->addItem(ToQt(entry));
    // Adding the first item to an empty combo box selects it and puts it into the edit field, so
    // the field is emptied again here.
    m_search->setEditText(QString());
}

void CDialogGrep::ClearHistory() {
    m_session.ClearHistory();
    FillHistory();
    m_clear_history->setEnabled(m_session.ClearHistoryEnabled());
}

// Checks the input and saves it to the session, then starts the search that the scope asks for.
// All input is read from the controls here, on the window thread, and given to the worker as
// copies.
void CDialogGrep::Find() {
    // Enter reaches this method through a queued call, so a second press may arrive when a search
    // is already running.
    if (IsSearching()) return;
    const QString text = m_search->currentText();
    // When the session refuses the input, nothing has started and the controls stay as they are.
    if (!m_session.PrepareFind(text.toStdString(), m_whole_word->isChecked(),
                               m_match_case->isChecked())) {
        return;
    }
    m_clear_history->setEnabled(m_session.ClearHistoryEnabled());
    FillHistory();
    // FillHistory() has just emptied the field, so the text read at the start is put back.
    m_search->setEditText(text);

    const std::string find_what = text.toStdString();
    if (m_scope->currentIndex() == 1) {
        FindAll(find_what);
        return;
    }
    m_all_search = false;
    const std::string folder = m_directory->text().toStdString();
    const std::string filter = m_filter->text().toStdString();
    CGrep& engine = m_session.Engine();
    // The flag keeps its value from the last search; left set, it would stop this one too.
    m_cancel = false;
    {
        // Otherwise the bar could open with the figures of the previous search.
        std::lock_guard<std::mutex> lock(m_progress_lock);
        m_last_progress = GrepProgress{};
    }
    engine.SetCancelFlag(&m_cancel);
    // Only stores a copy under the lock; the widgets are updated by UpdateProgress() on the window
    // thread.
    engine.SetProgress([this](const GrepProgress& progress) {
        std::lock_guard<std::mutex> lock(m_progress_lock);
        m_last_progress = progress;
    });
    SetSearching(true);
    // The engine belongs to the worker until it reports back; the window thread leaves it
    // alone meanwhile (every control that reaches it is disabled).
    auto search = [this, &engine, find_what, folder, filter] {
        const int result = engine.Grep(find_what, folder, filter);
        // Queued, because OnSearchDone() joins this very thread and touches widgets, so it has to
        // run on the window thread.
        QMetaObject::invokeMethod(
            this, [this, result] { OnSearchDone(result); }, Qt::QueuedConnection);
    };
    // Without a thread the search ends as one that found nothing.
    if (!UtilsLib::StartThread(m_worker, std::move(search))) OnSearchDone(kGrepNotFound);
}

// Searches the channels of the current settings. The path of a hit is MergedGrep, MakeHitRow(),
// m_hits, then DrainHits() on a timer, so rows show while the search is still running.
void CDialogGrep::FindAll(const std::string& find_what) {
    int from = DayOf(m_from->date());
    int to = DayOf(m_to->date());
    // Dates entered the wrong way round still work: from the 5th to the 1st searches the 1st to
    // the 5th.
    if (from > to) std::swap(from, to);
    MergedGrepQuery query =
        monitor::AllChannelsQuery(GetSetting(), find_what, m_whole_word->isChecked(),
                                  m_match_case->isChecked(), from, to, m_archives->isChecked());
    m_all_search = true;
    m_cancel = false;
    // The previous search left the queue closed, so it is reset before the new worker can push.
    m_hits.Reset();
    m_results->Model().Clear();
    m_results->show();
    m_status->setText("Searching ...");
    m_status->show();
    SetSearching(true);
    m_drain_timer->start();
    auto search = [this, query = std::move(query)] {
        // Built on the worker from the query that the lambda owns, so later changes to the
        // controls or settings do not reach a running search.
        MergedGrep grep(query);
        LineFinder finder(query.what, query.options);
        grep.SetCancelFlag(&m_cancel);
        std::string first_error;
        const MergedGrepSummary summary = grep.Run(
            [&](const MergedGrepHit& hit) {
                // The row is finished here, which leaves the window thread only the appending. The
                // answer of Push() is passed back to Run().
                return m_hits.Push(
                    monitor::MakeHitRow(hit, query.channels[hit.channel].caption, finder));
            },
            [&first_error](const std::string& why) {
                // Only the first reason is kept for the status line; the summary carries the
                // number of errors.
                if (first_error.empty()) first_error = why;
            });
        QMetaObject::invokeMethod(
            this, [this, summary, first_error] { OnAllDone(summary, first_error); },
            Qt::QueuedConnection);
    };
    if (!UtilsLib::StartThread(m_worker, std::move(search))) {
        OnAllDone(MergedGrepSummary{}, "the search could not start");
    }
}

// Moves at most kRowsPerDrain rows into the list and stops the search once the list is full. It
// runs on the timer during a search and again from OnAllDone() for what is left.
void CDialogGrep::DrainHits() {
    const int room = kMaxResultRows - m_results->Model().rowCount();
    // With 2000 rows of room it takes 2000, not 5000. The max() keeps a negative room from
    // becoming a huge size_t.
    std::vector<monitor::GrepHitRow> rows =
        m_hits.Take(std::min(kRowsPerDrain, static_cast<size_t>(std::max(room, 0))));
    m_results->Model().Append(std::move(rows));
    // More hits could not be shown, so the search is stopped in the same way as by CancelSearch().
    if (m_results->Model().rowCount() >= kMaxResultRows && IsSearching()) {
        m_cancel = true;
        m_hits.Close();
    }
    if (IsSearching()) {
        m_status->setText(QString("Searching ... %1 hits").arg(m_results->Model().rowCount()));
    }
    // Gives the keyboard a starting row as soon as there is one; a row already current is left
    // alone.
    if (m_results->Model().rowCount() > 0 && !m_results->currentIndex().isValid()) {
        m_results->setCurrentIndex(m_results->Model().index(0, 0));
    }
}

// Joins first, so that nothing more can be pushed, and then empties the queue. The first error is
// shown only when the summary counts errors.
void CDialogGrep::OnAllDone(MergedGrepSummary summary, std::string first_error) {
    if (m_worker.joinable()) m_worker.join();
    m_drain_timer->stop();
    // Repeats because one drain is limited: 12000 waiting rows need three passes, and a fourth
    // that adds nothing ends the loop. A full list ends it as well.
    while (m_results->Model().rowCount() < kMaxResultRows) {
        const int before = m_results->Model().rowCount();
        DrainHits();
        if (m_results->Model().rowCount() == before) break;
    }
    m_hits.Close();
    SetSearching(false);
    const int rows = m_results->Model().rowCount();
    QString status = rows == 0 ? QString("Not found!") : QString("%1 hits").arg(rows);
    if (rows >= kMaxResultRows) status = QString("The first %1 hits").arg(rows);
    // Reaching the row limit also sets the cancel flag, so a full list says "The first ... hits"
    // instead of claiming that the user cancelled.
    if (summary.cancelled && rows < kMaxResultRows) status += " (cancelled)";
    if (summary.errors > 0) {
        // The error text goes in last, so a percent sign with a digit in a file name is not taken
        // for a placeholder.
        status += QString("; %1 could not be read: %2").arg(summary.errors).arg(ToQt(first_error));
    }
    m_status->setText(status);
    // Must follow SetSearching(false), which gives the focus to the search field.
    if (rows > 0) m_results->setFocus();
}

// Opens a hit at its line in the editor if arguments for that can be made, otherwise the file
// alone through the desktop. A row outside the list is ignored.
void CDialogGrep::OpenHit(int row) {
    if (row < 0 || row >= m_results->Model().rowCount()) return;
    const monitor::GrepHitRow& hit = m_results->Model().Row(row);
    // An entry inside an archive is no file of its own that an editor could open, so the status
    // line tells where the hit lies.
    if (monitor::IsArchiveEntry(hit.file)) {
        m_status->setText("Line " + QString::number(hit.line) + " of " + ToQt(hit.file) +
                          " lies inside an archive; unpack it to open it.");
        return;
    }
    const auto editor = monitor::EditorLineArguments(
        GetSetting().Editor, hit.file, hit.line,
        monitor::LoadEditorLineTemplate(monitor::EditorLineTemplatePath()));
    if (editor) {
        UtilsLib::RunProgram(*editor);
    } else {
        QDesktopServices::openUrl(QUrl::fromLocalFile(ToQt(hit.file)));
    }
}

// Only asks the worker to stop. The controls come back later, when its completion call arrives.
// Closing the queue concerns the search of all channels; the folder search does not use it.
void CDialogGrep::CancelSearch() {
    if (!IsSearching()) return;
    m_cancel = true;
    m_hits.Close();
}

// Ends the folder search. The controls are freed before the result is acted on, so the progress
// row is gone before a message box opens.
void CDialogGrep::OnSearchDone(int result) {
    if (m_worker.joinable()) m_worker.join();
    SetSearching(false);
    using Kind = monitor::GrepResultAction::Kind;
    const monitor::GrepResultAction action =
        monitor::GrepResultCommand(result, GetSetting().Editor);
    switch (action.kind) {
        case Kind::kNothing:
            return;
        case Kind::kNotFound: {
            QMessageBox box(QMessageBox::NoIcon, "Logvane", "Not found!", QMessageBox::Ok, this);
            box.setObjectName("grepNotFoundMessage");
            box.exec();
            return;
        }
        case Kind::kOpenInEditor:
            // The editor's own failure to start is not reported: the result file is there all
            // the same.
            UtilsLib::RunProgram(action.editor);
            return;
        case Kind::kOpenOnDesktop:
            QDesktopServices::openUrl(QUrl::fromLocalFile(ToQt(action.path)));
            return;
    }
}

// Disabling these controls keeps the window thread away from the session while the worker uses it.
// The Cancel button is left out, as it must work during a search.
void CDialogGrep::SetSearching(bool searching) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_search, m_filter, m_directory, m_whole_word,
                                         m_match_case, m_find, m_scope, m_from, m_to, m_archives}) {
        control->setEnabled(!searching);
    }
    // The loop has enabled both scopes' fields, so those of the scope not chosen are disabled
    // again.
    if (!searching) ShowScope();
    m_clear_history->setEnabled(!searching && m_session.ClearHistoryEnabled());
    if (searching) {
        m_search_time.start();
        m_progress->setValue(0);
        m_progress_timer->start();
    } else {
        m_progress_timer->stop();
        m_progress->hide();
        m_cancel_button->hide();
        // Comes after the enabling above, since a disabled widget does not take the focus.
        m_search->setFocus();
    }
}

void CDialogGrep::UpdateProgress() {
    // A search that ends within this delay shows neither bar nor button, so the dialog does not
    // flicker.
    if (m_search_time.elapsed() < kProgressDelayMs) return;
    GrepProgress progress;
    {
        // The lock is held just for the copy, so drawing never holds up the worker.
        std::lock_guard<std::mutex> lock(m_progress_lock);
        progress = m_last_progress;
    }
    if (m_all_search) {
        // The merged search knows no total in advance: a busy bar.
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, 1000);
    }
    // The total is 0 until the engine has reported one, which would mean dividing by zero. 30 of
    // 120 bytes give 0.25, so the bar stands at 250; the min() below caps it if more is read than
    // was announced.
    const double share = progress.bytes_total == 0 ? 0.0
                                                   : static_cast<double>(progress.bytes_done) /
                                                         static_cast<double>(progress.bytes_total);
    m_progress->setValue(static_cast<int>(std::min(1.0, share) * 1000));
    // Shifting by 20 bits gives whole megabytes, rounded down: 3500000 bytes show as 3.
    m_progress->setFormat(QString("%1 of %2 files, %3 of %4 MB")
                              .arg(progress.files_done)
                              .arg(progress.files_total)
                              .arg(progress.bytes_done >> 20)
                              .arg(progress.bytes_total >> 20));
    if (!m_progress->isVisible()) {
        m_progress->show();
        m_cancel_button->show();
        m_cancel_button->setEnabled(true);
    }
}

// Escape and closing the window both end up here, so neither can close the dialog during a search.
void CDialogGrep::reject() {
    // A running search ends through Cancel only; the dialog then stays for the next search.
    if (IsSearching()) return;
    QDialog::reject();
}

// Reached by Enter from widgets without the event filter; QDialog would answer it by clicking the
// default button, Find.
void CDialogGrep::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event)) return;  // swallowed: Enter runs Find only in the search field
    QDialog::keyPressEvent(event);
}

// Sees the keys before the control does. Returning true for Enter keeps it from the control, so a
// focused button or check box does not react to it.
bool CDialogGrep::eventFilter(QObject* watched, QEvent* event) {
    if (IsEnter(event)) {
        if (watched == m_search->lineEdit() || watched == m_search) {
            // Queued, so that the key event is finished before Find() refills the combo box and
            // disables the field that received it.
            QMetaObject::invokeMethod(this, &CDialogGrep::Find, Qt::QueuedConnection);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

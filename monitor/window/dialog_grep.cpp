#include "monitor/window/dialog_grep.h"

#include <QCheckBox>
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

#include "monitor/window/combo_completion.h"
#include "monitor/window/qt_text.h"
#include "settings/setting.h"
#include "utility/process_util.h"
#include "utility/thread_start.h"

namespace {

// How long a search runs before its progress and the Cancel button show.
constexpr int kProgressDelayMs = 300;

QLabel* Caption(const char* text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

bool IsEnter(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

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
    m_progress->setRange(0, 1000);
    m_cancel_button = new QPushButton("Cancel", this);
    m_cancel_button->setObjectName("grepCancelButton");
    m_cancel_button->setAutoDefault(false);
    m_progress->hide();
    m_cancel_button->hide();
    m_progress_timer = new QTimer(this);
    m_progress_timer->setInterval(50);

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
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 3);
    auto* progress_row = new QHBoxLayout;
    progress_row->addWidget(m_progress, 1);
    progress_row->addWidget(m_cancel_button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(progress_row);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_find, &QPushButton::clicked, this, &CDialogGrep::Find);
    connect(m_clear_history, &QPushButton::clicked, this, &CDialogGrep::ClearHistory);
    connect(m_cancel_button, &QPushButton::clicked, this, &CDialogGrep::CancelSearch);
    connect(m_progress_timer, &QTimer::timeout, this, &CDialogGrep::UpdateProgress);
    // Enter is decided here for every control: Find in the search field, nothing elsewhere.
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_search, m_filter, m_directory, m_whole_word,
                                         m_match_case, m_find, m_clear_history, m_cancel_button}) {
        control->installEventFilter(this);
    }
    m_search->lineEdit()->installEventFilter(this);

    FillHistory();
    m_clear_history->setEnabled(m_session.ClearHistoryEnabled());
    m_search->setFocus();
}

CDialogGrep::~CDialogGrep() {
    if (m_worker.joinable()) {
        m_cancel = true;
        m_worker.join();
    }
}

void CDialogGrep::FillHistory() {
    m_search->clear();
    for (const std::string& entry : m_session.History()) m_search->addItem(ToQt(entry));
    m_search->setEditText(QString());
}

void CDialogGrep::ClearHistory() {
    m_session.ClearHistory();
    FillHistory();
    m_clear_history->setEnabled(m_session.ClearHistoryEnabled());
}

void CDialogGrep::Find() {
    if (IsSearching()) return;
    const QString text = m_search->currentText();
    if (!m_session.PrepareFind(text.toStdString(), m_whole_word->isChecked(),
                               m_match_case->isChecked())) {
        return;
    }
    m_clear_history->setEnabled(m_session.ClearHistoryEnabled());
    FillHistory();
    m_search->setEditText(text);

    const std::string find_what = text.toStdString();
    const std::string folder = m_directory->text().toStdString();
    const std::string filter = m_filter->text().toStdString();
    CGrep& engine = m_session.Engine();
    m_cancel = false;
    {
        std::lock_guard<std::mutex> lock(m_progress_lock);
        m_last_progress = GrepProgress{};
    }
    engine.SetCancelFlag(&m_cancel);
    engine.SetProgress([this](const GrepProgress& progress) {
        std::lock_guard<std::mutex> lock(m_progress_lock);
        m_last_progress = progress;
    });
    SetSearching(true);
    // The engine belongs to the worker until it reports back; the window thread leaves it
    // alone meanwhile (every control that reaches it is disabled).
    auto search = [this, &engine, find_what, folder, filter] {
        const int result = engine.Grep(find_what, folder, filter);
        QMetaObject::invokeMethod(
            this, [this, result] { OnSearchDone(result); }, Qt::QueuedConnection);
    };
    // Without a thread the search ends as one that found nothing.
    if (!UtilsLib::StartThread(m_worker, std::move(search))) OnSearchDone(kGrepNotFound);
}

void CDialogGrep::CancelSearch() {
    if (IsSearching()) m_cancel = true;
}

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

void CDialogGrep::SetSearching(bool searching) {
    for (QWidget* control : std::initializer_list<QWidget*>{m_search, m_filter, m_directory,
                                                            m_whole_word, m_match_case, m_find}) {
        control->setEnabled(!searching);
    }
    m_clear_history->setEnabled(!searching && m_session.ClearHistoryEnabled());
    if (searching) {
        m_search_time.start();
        m_progress->setValue(0);
        m_progress_timer->start();
    } else {
        m_progress_timer->stop();
        m_progress->hide();
        m_cancel_button->hide();
        m_search->setFocus();
    }
}

void CDialogGrep::UpdateProgress() {
    if (m_search_time.elapsed() < kProgressDelayMs) return;
    GrepProgress progress;
    {
        std::lock_guard<std::mutex> lock(m_progress_lock);
        progress = m_last_progress;
    }
    const double share = progress.bytes_total == 0 ? 0.0
                                                   : static_cast<double>(progress.bytes_done) /
                                                         static_cast<double>(progress.bytes_total);
    m_progress->setValue(static_cast<int>(std::min(1.0, share) * 1000));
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

void CDialogGrep::reject() {
    // A running search ends through Cancel only; the dialog then stays for the next search.
    if (IsSearching()) return;
    QDialog::reject();
}

void CDialogGrep::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event)) return;  // swallowed: Enter runs Find only in the search field
    QDialog::keyPressEvent(event);
}

bool CDialogGrep::eventFilter(QObject* watched, QEvent* event) {
    if (IsEnter(event)) {
        if (watched == m_search->lineEdit() || watched == m_search) {
            QMetaObject::invokeMethod(this, &CDialogGrep::Find, Qt::QueuedConnection);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

/*
 * Builds the window's form of tabs, search, time fields and switches, and ties it to the monitor
 * core. CreateChannels has to run before StartWorkers: it makes the core and one page per channel,
 * and hands each page's pending buffer to the core's manager. From then on a ticker has OnTick run
 * on the window's thread, first for the pages and then for the core. Search, bookmarks, times and
 * the commands for a log file or its folder act on the current page of m_pages, which follows the
 * selected tab.
 */
#include "monitor/window/logvane_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "monitor/monitor_core.h"
#include "monitor/window/channel_tabs.h"
#include "monitor/window/dialog_grep.h"
#include "monitor/window/dialog_highlight.h"
#include "monitor/window/dialog_list_box.h"
#include "monitor/window/dialog_options.h"
#include "monitor/window/form_widgets.h"
#include "monitor/window/qt_text.h"
#include "monitor/window/regex_engine.h"
#include "monitor/window_logic/highlight_rules_file.h"
#include "monitor/window_logic/menu_commands.h"
#include "monitor/window_logic/open_failure.h"
#include "monitor/window_logic/page_reading.h"
#include "monitor/window_logic/refused_file_notice.h"
#include "monitor/window_logic/time_scheme.h"
#include "settings/setting.h"
#include "utility/file_util.h"
#include "utility/process_util.h"
#include "utility/text_contrast.h"
#include "utility/version_text.h"

namespace {

// A sunken time field. It shows what Set Start Time and Set End Time took and cannot be typed
// in, so it keeps the window's colour instead of the white of an input field.
QLabel* MakeTimeField(QWidget* parent, const char* name, Qt::Alignment align) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(align | Qt::AlignVCenter);
    // Sized for the seconds of a whole day with a sign, so that a long difference does not change
    // the layout.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("-86400.000[sec]  ") + 8);
    return label;
}

}  // namespace

CLogvaneView::CLogvaneView(QWidget* parent) : QWidget(parent) {
    setObjectName("logvaneView");
    BuildForm();
}

// Defined here because the unique_ptr can delete the core only where CMonitorCore is a complete
// type.
CLogvaneView::~CLogvaneView() = default;

void CLogvaneView::BuildForm() {
    m_channels = new CChannelTabs(this);
    m_tabs = m_channels->Tabs();
    // Set before the signal is connected, because OnTabChanged passes the index straight on to
    // m_pages.
    m_pages.SetTabs(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CLogvaneView::OnTabChanged);

    // Search group.
    auto* search = new QGroupBox("Search", this);
    search->setObjectName("searchGroup");
    m_search_combo = new QComboBox(search);
    m_search_combo->setObjectName("searchCombo");
    m_search_combo->setEditable(true);
    // FindInPage inserts the searched texts itself, in step with m_history. Insertion by the box
    // on Enter would put its rows out of step with that list.
    m_search_combo->setInsertPolicy(QComboBox::NoInsert);
    m_search_combo->setMinimumWidth(230);
    m_search_combo->setMaxVisibleItems(12);
    m_match_case = new QCheckBox("Match Case", search);
    m_match_case->setObjectName("matchCaseCheck");
    auto* find_next = MakeButton(search, "findNextButton", "Find Next");
    auto* find_previous = MakeButton(search, "findPreviousButton", "Find Previous");
    auto* search_grid = new QGridLayout(search);
    search_grid->addWidget(m_search_combo, 0, 0);
    search_grid->addWidget(find_next, 0, 1);
    search_grid->addWidget(find_previous, 0, 2);
    search_grid->addWidget(m_match_case, 1, 0);
    m_search_status = new QLabel(search);
    m_search_status->setObjectName("searchStatusLabel");
    search_grid->addWidget(m_search_status, 1, 1, 1, 2);
    connect(find_next, &QPushButton::clicked, this, [this] { FindInPage(1); });
    connect(find_previous, &QPushButton::clicked, this, [this] { FindInPage(-1); });
    // The key reaches the box when it has the focus (it hands the key to its line edit
    // directly, past any filter), or the line edit when sent there.
    m_search_combo->installEventFilter(this);
    m_search_combo->lineEdit()->installEventFilter(this);
    auto shortcut = [this](const QKeySequence& keys, const char* name, auto action) {
        auto* key = new QShortcut(keys, this);
        key->setObjectName(name);
        // The keys work while the focus is in this view or one of its children, and not while
        // another window has it.
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::Key_F3), "findNextShortcut", [this] { FindInPage(1); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), "findPreviousShortcut",
             [this] { FindInPage(-1); });
    shortcut(QKeySequence::Find, "findShortcut", [this] {
        m_search_combo->setFocus(Qt::ShortcutFocusReason);
        // With the old text selected, typing replaces it at once.
        m_search_combo->lineEdit()->selectAll();
    });

    // Timescheme group.
    auto* times = new QGroupBox("Timescheme", this);
    times->setObjectName("timeschemeGroup");
    auto* set_start = MakeButton(times, "setStartTimeButton", "Set Start Time");
    auto* set_end = MakeButton(times, "setEndTimeButton", "Set End Time");
    m_start_time = MakeTimeField(times, "startTimeLabel", Qt::AlignLeft);
    m_end_time = MakeTimeField(times, "endTimeLabel", Qt::AlignLeft);
    auto* elapsed_caption = new QLabel("Elapsed Time", times);
    elapsed_caption->setObjectName("elapsedTimeCaption");
    m_elapsed_time = MakeTimeField(times, "elapsedTimeLabel", Qt::AlignLeft);
    m_elapsed_seconds = MakeTimeField(times, "elapsedSecondsLabel", Qt::AlignRight);
    auto* times_grid = new QGridLayout(times);
    times_grid->addWidget(set_start, 0, 0);
    times_grid->addWidget(m_start_time, 0, 1);
    times_grid->addWidget(elapsed_caption, 0, 2);
    times_grid->addWidget(m_elapsed_time, 0, 3);
    times_grid->addWidget(set_end, 1, 0);
    times_grid->addWidget(m_end_time, 1, 1);
    times_grid->addWidget(m_elapsed_seconds, 1, 3);
    times_grid->setColumnMinimumWidth(2, 20);
    connect(set_start, &QPushButton::clicked, this, &CLogvaneView::SetStartTime);
    connect(set_end, &QPushButton::clicked, this, &CLogvaneView::SetEndTime);

    // The column of switches on the right.
    m_auto_scroll = new QCheckBox("Auto Scroll", this);
    m_auto_scroll->setObjectName("autoScrollCheck");
    // The box starts from the pages' state; from here on, whatever changes one has to change the
    // other.
    m_auto_scroll->setChecked(m_pages.GetAutoScroll());
    auto* clear = MakeButton(this, "clearButton", "Clear");
    m_top_most = new QCheckBox("Top Most", this);
    m_top_most->setObjectName("topMostCheck");
    m_version = new QLabel(this);
    m_version->setObjectName("versionLabel");
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setText(
        ToQt("Ver." + UtilsLib::ReadProgramVersion(UtilsLib::GetModulePath()).version));
    m_version->hide();
    // clicked comes from the user's action and not from setChecked. Code that sets the box itself,
    // as FindInPage and OnUserMoved do, must therefore tell the pages as well.
    connect(m_auto_scroll, &QCheckBox::clicked, this, &CLogvaneView::OnAutoScrollClicked);
    connect(clear, &QPushButton::clicked, this, &CLogvaneView::OnClearClicked);
    connect(m_top_most, &QCheckBox::clicked, this, &CLogvaneView::OnTopMostClicked);

    auto* left = new QVBoxLayout;
    left->addWidget(search);
    left->addWidget(times);
    auto* right = new QVBoxLayout;
    right->addWidget(m_auto_scroll);
    right->addWidget(clear);
    right->addStretch(1);
    right->addWidget(m_top_most);
    right->addWidget(m_version);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(left);
    bottom->addSpacing(60);
    bottom->addLayout(right);
    bottom->addStretch(1);  // widening the window moves nothing below the tabs sideways

    auto* form = new QVBoxLayout(this);
    // The tabs have the only stretch factor, so extra height goes to them and the controls below
    // keep theirs.
    form->addWidget(m_channels, 1);
    form->addLayout(bottom, 0);
}

void CLogvaneView::CreateChannels(const CSetting& settings, CForwardConfig forward) {
    // A second call changes nothing: the core and its pages are made once for the life of the
    // view.
    if (m_core) return;
    m_core = std::make_unique<CMonitorCore>(settings, std::move(forward));
    // A rules file edited by hand may hold rules that do not compile: the others are used.
    // A FIFO or device there is never opened: it would hold the window (and the log files).
    std::string refusal;
    (void)m_marker.SetLoadable(monitor::LoadHighlightFile(&refusal), monitor::QtRegexCompiler());
    monitor::ProcessRefusedFileNotices().Tell("highlight rules file", monitor::GetHighlightPath(),
                                              refusal);
    // A bookmarks file that cannot be read whole is left as it is for the run, and said once.
    const std::string bookmarks_path = monitor::Bookmarks::GetPath();
    monitor::ProcessRefusedFileNotices().Tell("bookmarks file", bookmarks_path,
                                              m_bookmarks.Load(bookmarks_path));
    // Pages are added in channel order, so a page's index is also its channel's index. The merged
    // page comes after them all, which is how other methods tell it apart. settings.Log needs at
    // least as many entries as there are channels.
    const int count = m_core->GetManager().GetChannelCount();
    for (int i = 0; i < count; ++i) {
        auto* page = new CDialogListBox(m_tabs);
        page->setObjectName(QString("page%1").arg(i));
        m_channels->AddChannel(page, ToQt(settings.Log[static_cast<size_t>(i)].Caption));
        m_pages.AddPage(page);
        // The manager gets the address of a buffer inside the page, so the page has to stay alive
        // for as long as the core uses it.
        m_core->GetManager().SetPageBuffer(i, &page->Pending());
        page->SetMarker(&m_marker);
        page->SetBookmarks(&m_bookmarks, m_core->GetManager().GetFiles().GetFolder(i));
        // Auto Scroll is read when the filter is edited, not when the page is made. The captured
        // page is also the sender, so the connection ends with it.
        connect(page, &CDialogListBox::filterEdited, this,
                [this, page] { page->ApplyFilter(m_pages.GetAutoScroll()); });
        connect(page, &CDialogListBox::userMoved, this, &CLogvaneView::OnUserMoved);
        connect(page, &CDialogListBox::openLogFileRequested, this, &CLogvaneView::OpenLogFile);
    }
    // With a single channel the merged page would only repeat that channel's lines.
    if (count > 1) AddMergedPage(settings);
    // Set last, when all the pages have been added, the merged one included.
    m_pages.SetLineFont(settings.FontName, settings.FontSize);
}

void CLogvaneView::AddMergedPage(const CSetting& settings) {
    // A view of every channel's lines as they arrive; it has no log file and no setting.
    auto* page = new CDialogListBox(m_tabs);
    page->setObjectName("pageAll");
    std::vector<std::string> captions;
    const int count = m_core->GetManager().GetChannelCount();
    // The captions are collected in channel order, so that a caption's position is its channel's
    // index.
    for (int i = 0; i < count; ++i)
        captions.push_back(settings.Log[static_cast<size_t>(i)].Caption);
    page->SetChannelMarks(captions);
    m_channels->AddChannel(page, "All");
    m_pages.SetMergedPage(page);
    m_core->GetManager().SetMergedPageBuffer(&page->Pending());
    // The merged page shares the highlight rules but gets no bookmarks and no connection for
    // opening a log file, since those belong to one channel's folder or file.
    page->SetMarker(&m_marker);
    connect(page, &CDialogListBox::filterEdited, this,
            [this, page] { page->ApplyFilter(m_pages.GetAutoScroll()); });
    connect(page, &CDialogListBox::userMoved, this, &CLogvaneView::OnUserMoved);
}

void CLogvaneView::StartWorkers(Notify on_worker_stopped) {
    if (!m_core) return;
    // The callback is copied here because the ticker takes the same one below, where it is moved.
    m_core->StartReceiver(on_worker_stopped);
    // The wait comes before IsOpen is asked below, so that the answer is about a finished attempt
    // to open the endpoint.
    m_core->WaitForEndpoint();
    // Called directly, because currentChanged reports only a change of index and the first tab may
    // already be the current one.
    m_pages.SelectPage(0);
    m_core->WriteStartLine();
    if (!m_core->GetEndpoint().IsOpen()) ReportEndpointNotOpen();
    // The ticker waits for each tick until the window thread has done its work, so ticks
    // never pile up in the event queue.
    m_core->StartTicker(
        [this] {
            // Blocks the ticker's thread until OnTick has returned. The window's thread must
            // therefore not wait for the ticker without handling events, or each would wait for
            // the other. The ticker must also call this from a thread other than the window's,
            // since a blocking call to one's own thread deadlocks.
            QMetaObject::invokeMethod(
                this, [this] { OnTick(); }, Qt::BlockingQueuedConnection);
        },
        std::move(on_worker_stopped));
}

void CLogvaneView::ReportEndpointNotOpen() {
    // The same words as the windowless start line, and a box for whoever only looks at the
    // window.
    const std::string where = m_core->DescribeEndpoint();
    std::fprintf(stderr, "logvane: logs go to %s (%s).\n", GetSetting().LogRoot.c_str(),
                 where.c_str());
    ShowNotice("endpointNotOpenMessage", "No lines can arrive: " + where + ".");
}

void CLogvaneView::ShowNotice(const char* name, const std::string& text) {
    // Shown without waiting for an answer, so that StartWorkers can go on to start the ticker. The
    // box is on the heap because it outlives this call, and it deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, "Logvane", ToQt(text), QMessageBox::Ok, this);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void CLogvaneView::OnTick() {
    m_pages.TickPages();
    if (m_core) m_core->OnTick();
}

void CLogvaneView::OnTabChanged(int index) { m_pages.SelectPage(index); }

void CLogvaneView::OnAutoScrollClicked(bool checked) {
    m_pages.SetAutoScroll(checked);
    // Switching on jumps to the end at once; switching off leaves the pages where they are.
    if (checked) m_pages.ScrollAllToEnd();
}

bool CLogvaneView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_search_combo || watched == m_search_combo->lineEdit()) &&
        event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter searches forwards, like Find Next. Returning true ends the event here, so that
            // the box does not handle the key as well.
            FindInPage(1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CLogvaneView::OnUserMoved(int move, bool at_end) {
    const bool on = monitor::AutoScrollAfter(m_pages.GetAutoScroll(),
                                             static_cast<monitor::UserMove>(move), at_end);
    // Most moves that leave the state as it was end here; without this, a move at the end with
    // Auto Scroll on would scroll all the pages again.
    if (on == m_pages.GetAutoScroll()) return;
    // setChecked does not emit clicked, so the handler is called by hand. Switching on this way
    // also takes the pages to their end.
    m_auto_scroll->setChecked(on);
    OnAutoScrollClicked(on);
}

void CLogvaneView::OnClearClicked() {
    if (CDialogListBox* page = m_pages.GetCurrentPage()) page->Clear();
}

void CLogvaneView::OnTopMostClicked(bool checked) {
    QWidget* frame = window();
    // Read before the flag is changed, because that change hides the window. A window that was
    // hidden already, as in the tray, has to stay hidden.
    const bool visible = frame->isVisible();
    frame->setWindowFlag(Qt::WindowStaysOnTopHint, checked);
    // Changing a window flag hides the window; it keeps its place and size when shown again.
    if (visible) frame->show();
}

void CLogvaneView::FindInPage(int direction) {
    const QString text = m_search_combo->currentText();
    if (text.isEmpty()) return;
    const std::string wanted = text.toStdString();
    // A result of 0 or more is the row the same text had before. With rows a, b, c and a search
    // for c it is 2: row 2 is removed and c goes in at row 0, giving c, a, b. This holds only
    // while m_history and the box's rows are in the same order.
    const int replaced = monitor::UpdateHistory(m_history, wanted);
    if (replaced >= 0) {
        m_search_combo->removeItem(replaced);
        m_search_combo->insertItem(0, text);
        m_search_combo->setCurrentIndex(0);
    } else {
        m_search_combo->insertItem(0, text);
        m_search_combo->setEditText(text);
    }
    // A found line must not be scrolled away by the lines that keep arriving.
    m_auto_scroll->setChecked(false);
    m_pages.SetAutoScroll(false);
    // Cleared before the search, so that an empty page or a miss does not leave the last result
    // standing.
    m_search_status->clear();
    CDialogListBox* page = m_pages.GetCurrentPage();
    if (page == nullptr || page->LineCount() == 0) return;  // an empty page says nothing
    const monitor::SearchHit hit = page->Search(wanted, m_match_case->isChecked(), direction);
    if (hit.row >= 0) {
        m_search_status->setText(ToQt(monitor::SearchStatusText(hit, direction)));
        return;
    }
    // exec() runs an event loop of its own, so ticks are still served and lines keep arriving
    // while the box is open.
    QMessageBox box(QMessageBox::Information, "Logvane",
                    QString("Can't find the text:\n\"%1\"").arg(text), QMessageBox::Ok, this);
    box.setObjectName("notFoundMessage");
    box.exec();
}

void CLogvaneView::ShowStatus(const std::string& text) {
    // Without a main window around the view there is no status bar, and the message is dropped.
    // Otherwise it stays for 10 seconds unless another replaces it.
    if (auto* frame = qobject_cast<QMainWindow*>(window())) {
        frame->statusBar()->showMessage(ToQt(text), 10000);
    }
}

void CLogvaneView::JumpToMark(monitor::MarkKind kind, int direction) {
    CDialogListBox* page = m_pages.GetCurrentPage();
    if (page == nullptr) return;
    const monitor::SearchHit hit = page->JumpToMark(kind, direction);
    ShowStatus(monitor::JumpStatusText(kind, hit, direction));
}

void CLogvaneView::ToggleBookmark() {
    CDialogListBox* page = m_pages.GetCurrentPage();
    if (page == nullptr) return;
    // The result has three cases: negative when no line is selected, positive when a bookmark was
    // set, and 0 when one was removed.
    const int on = page->ToggleBookmark();
    if (on < 0) {
        ShowStatus("Select a line to bookmark it");
        return;
    }
    // Each toggle is saved at once. When saving fails, the page keeps the change and the error is
    // shown in place of the usual confirmation.
    if (const auto error = m_bookmarks.Save()) {
        ShowStatus("The bookmarks could not be saved to " + monitor::Bookmarks::GetPath() + ": " +
                   *error);
        return;
    }
    ShowStatus(on > 0 ? "Bookmarked" : "Bookmark removed");
}

void CLogvaneView::SetStartTime() {
    // The label itself stores the start time: UpdateElapsed reads it back from there, so the field
    // must hold nothing but the parsed time.
    m_start_time->setText(ToQt(monitor::ParseLineTime(m_pages.GetSelectedLine())));
    UpdateElapsed();
}

void CLogvaneView::SetEndTime() {
    m_end_time->setText(ToQt(monitor::ParseLineTime(m_pages.GetSelectedLine())));
    UpdateElapsed();
}

void CLogvaneView::UpdateElapsed() {
    const std::string start = m_start_time->text().toStdString();
    const std::string end = m_end_time->text().toStdString();
    // With either time missing, the old result is cleared, so that it is not taken for the
    // difference of the times now shown.
    if (start.empty() || end.empty()) {
        m_elapsed_time->clear();
        m_elapsed_seconds->clear();
        return;
    }
    const monitor::Elapsed elapsed = monitor::ComputeElapsed(start, end);
    m_elapsed_time->setText(ToQt(elapsed.time));
    m_elapsed_seconds->setText(ToQt(elapsed.seconds));
}

void CLogvaneView::OpenLogFile() {
    // The merged page has no file to open. With two channels its index is 2, which is not below
    // the count of 2, so the call ends here.
    if (!m_core || m_pages.GetCurrent() >= m_core->GetManager().GetChannelCount()) return;
    const std::string path = m_core->GetManager().GetFiles().GetCurrentPath(m_pages.GetCurrent());
    // No arguments means that there is no editor to start, and the desktop chooses the program
    // instead.
    const auto editor = monitor::EditorArguments(GetSetting().Editor, path);
    if (!editor) {
        OpenOnDesktop(path);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool started = UtilsLib::RunProgram(*editor) == 0;
    // Saved at once, because restoring the cursor may make calls that overwrite errno before the
    // failure text is made.
    const int error = errno;
    QApplication::restoreOverrideCursor();
    if (!started) ShowOpenFailure(monitor::EditorStartFailure(editor->front(), path, error));
}

void CLogvaneView::OpenLogDirectory() {
    if (!m_core || m_pages.GetCurrent() >= m_core->GetManager().GetChannelCount()) return;
    OpenOnDesktop(m_core->GetManager().GetFiles().GetFolder(m_pages.GetCurrent()));
}

void CLogvaneView::OpenIniFile() { OpenOnDesktop(GetIniPath()); }

void CLogvaneView::OpenOnDesktop(const std::string& path) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(ToQt(path)));
    // Override cursors form a stack, so each one set needs one restore. It comes before the
    // failure box, which would otherwise open under the wait cursor.
    QApplication::restoreOverrideCursor();
    // getenv gives null when PATH is not set, so DesktopOpenFailure has to accept that.
    if (!opened) ShowOpenFailure(monitor::DesktopOpenFailure(path, std::getenv("PATH")));
}

void CLogvaneView::ShowOpenFailure(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, "Logvane", ToQt(text), QMessageBox::Ok, this);
    box.setObjectName("notOpenedMessage");
    box.exec();
}

bool CLogvaneView::IsArchiverAvailable() const {
    return monitor::IsExistingNonFolder(monitor::ArchiverPath(UtilsLib::GetModulePath()));
}

void CLogvaneView::RunArchiver() {
    const auto archiver =
        monitor::ArchiverArguments(monitor::ArchiverPath(UtilsLib::GetModulePath()));
    // Without arguments for the archiver nothing is started and nothing is said;
    // IsArchiverAvailable lets a caller find out beforehand.
    if (archiver) UtilsLib::RunProgram(*archiver);
}

std::optional<std::string> CLogvaneView::SetHighlightSettings(
    const monitor::HighlightSettings& settings) {
    // The rules are compiled before the pages are told. A refusal returns its message and leaves
    // the pages alone; an empty result means that the rules were taken.
    if (const auto refusal = m_marker.Set(settings, monitor::QtRegexCompiler())) {
        return refusal->message;
    }
    for (int i = 0; i < m_pages.GetPageCount(); ++i) {
        // The pointer is the one the page already has. It is handed over again because the rules
        // behind it have changed.
        if (CDialogListBox* page = m_pages.GetPage(i)) page->SetMarker(&m_marker);
    }
    return std::nullopt;
}

void CLogvaneView::EditHighlightRules() {
    CDialogHighlight dialog(m_marker.Settings(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The dialog accepted only settings that compile.
    (void)SetHighlightSettings(dialog.Settings());
    // Saved after the rules have been applied, so a failed save still leaves them in force for
    // this run.
    const monitor::RulesSave save = monitor::SaveHighlightFile(dialog.Settings());
    if (save.Failed()) {
        QMessageBox box(QMessageBox::Warning, "Logvane",
                        QString("The highlight rules could not be saved to\n%1: %2.")
                            .arg(ToQt(monitor::GetHighlightPath()), ToQt(save.error)),
                        QMessageBox::Ok, this);
        box.setObjectName("rulesNotSavedMessage");
        box.exec();
    }
}

bool CLogvaneView::ShowOptions() {
    CDialogOptions options(this);
    if (options.exec() != QDialog::Accepted) return false;
    // Read after the dialog has been accepted, so that the font is the one it left in the
    // settings. A cancelled dialog returns false above without touching the pages.
    const CSetting& settings = GetSetting();
    m_pages.SetLineFont(settings.FontName, settings.FontSize);
    return true;
}

void CLogvaneView::ShowGrep() {
    // Stays empty when there is no core or when the merged page is shown, since neither has one
    // folder to offer the dialog.
    std::string folder;
    if (m_core && m_pages.GetCurrent() < m_core->GetManager().GetChannelCount()) {
        folder = m_core->GetManager().GetFiles().GetFolder(m_pages.GetCurrent());
    }
    CDialogGrep grep(folder, this);
    grep.exec();
}

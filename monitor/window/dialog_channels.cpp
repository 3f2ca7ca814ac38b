/*
 * Lets the user edit the log channels and writes them to the settings file. The constructor loads
 * the file's channels into m_file and builds a row of widgets for each possible channel; after
 * that the widgets hold the user's state. An edit runs Check(), which gathers the widgets through
 * Typed() and shows the problems found under their fields. OK runs the same check again, saves,
 * and only then asks about a restart, whose answer stays in m_restart for the caller. Rows beyond
 * the count are hidden, not destroyed, so pointers in m_rows stay valid for the dialog's life.
 */
#include "monitor/window/dialog_channels.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "monitor/window/qt_text.h"
#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/readable_colour.h"

namespace {

using monitor::ChannelField;
using monitor::ChannelProblem;
using monitor::ProblemWeight;

// Columns of the header and of every channel's row: number, caption, folder, prefix, days.
constexpr int kColumns = 5;

// Column widths in average characters; the prefix column is wider than its field, so that the
// prefix rules read beside it on few lines.
constexpr int kColumnChars[kColumns] = {3, 22, 22, 22, 9};

// Index of the problem label beside `field` in a row (the count has none).
int LabelIndex(ChannelField field) {
    // The order here must match the names array in MakeRow() and the grid columns after the
    // number: caption is label 0 in column 1, days is label 3 in column 4. The -1 for kCount makes
    // Check() skip the problem.
    switch (field) {
        case ChannelField::kCaption:
            return 0;
        case ChannelField::kFolder:
            return 1;
        case ChannelField::kPrefix:
            return 2;
        case ChannelField::kKeepDays:
            return 3;
        case ChannelField::kCount:
            break;
    }
    return -1;
}

}  // namespace

// The widgets are filled before their signals are connected, so no check runs on half-filled rows.
// The first one is the explicit Check() once everything is in place.
DialogChannels::DialogChannels(std::string ini_path, QWidget* parent)
    : QDialog(parent), m_ini_path(std::move(ini_path)) {
    setObjectName("channelsDialog");
    setWindowTitle("Channels");
    const CSetting file = GetFileSetting();
    m_file = ChannelsOf(file);
    m_log_root = file.LogRoot;
    // Depends only on the log root, which stays fixed while the dialog is open, so it is worked
    // out once and reused by each Check().
    m_name_max = monitor::FolderNameMax(m_log_root);

    auto* count_caption = new QLabel("Channels in use :", this);
    m_count = new QSpinBox(this);
    m_count->setObjectName("channelCountSpin");
    // The spin box clamps to this range, so the count read back in Typed() stays between 1 and
    // kChannelCount even if the file holds something else.
    m_count->setRange(1, kChannelCount);
    auto* root =
        new QLabel(QString("Each channel's folder lies in %1").arg(ToQt(m_log_root)), this);
    root->setObjectName("logRootLabel");
    root->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* top = new QHBoxLayout;
    top->addWidget(count_caption);
    top->addWidget(m_count);
    top->addSpacing(16);
    top->addWidget(root, 1);

    // MakeRow() takes the same unit from the dialog's font, not from the row's; both grids must
    // measure alike for the header to stand above its columns.
    const int unit = fontMetrics().averageCharWidth();
    auto* header = new QGridLayout;
    const char* const titles[kColumns] = {"", "Caption", "Folder", "Prefix", "Days to keep"};
    for (int c = 0; c < kColumns; ++c) {
        header->setColumnMinimumWidth(c, kColumnChars[c] * unit);
        header->addWidget(new QLabel(titles[c], this), 0, c);
    }
    // The header's columns line up with the rows' as long as neither grid stretches them.
    header->setColumnStretch(kColumns, 1);

    // It needs no parent here: the scroll area takes ownership in setWidget().
    auto* rows = new QWidget;
    auto* rows_layout = new QVBoxLayout(rows);
    rows_layout->setContentsMargins(0, 0, 0, 0);
    rows_layout->setSpacing(2);
    // All rows are built now, so raising the count later only has to show one.
    for (int i = 0; i < kChannelCount; ++i) {
        m_rows[static_cast<size_t>(i)] = MakeRow(i, rows);
        rows_layout->addWidget(m_rows[static_cast<size_t>(i)].box);
    }
    // The stretch takes the spare height, so few rows stay together at the top instead of
    // spreading out.
    rows_layout->addStretch(1);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("channelsScroll");
    m_scroll->setWidget(rows);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_summary = new QLabel(this);
    m_summary->setObjectName("channelsSummary");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &DialogChannels::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DialogChannels::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(header);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_summary);
    layout->addWidget(buttons);

    // Every row as the file holds it; the rows beyond the count are there for a higher count.
    for (int i = 0; i < kChannelCount; ++i) {
        // Rows past log_max are filled too; ShowRows() hides them afterwards.
        const CLogSetting& log = m_file.log[static_cast<size_t>(i)];
        Row& row = m_rows[static_cast<size_t>(i)];
        row.caption->setText(ToQt(log.Caption));
        row.folder->setText(ToQt(log.DirName));
        row.prefix->setText(ToQt(log.Prefix));
        row.days->setValue(log.KeepDays);
        for (QLineEdit* edit : {row.caption, row.folder, row.prefix}) {
            connect(edit, &QLineEdit::textChanged, this, [this] { Check(); });
        }
        connect(row.days, &QSpinBox::valueChanged, this, [this] { Check(); });
    }
    // Set before the connection below, so that loading the count does not trigger ShowRows() and
    // Check() an extra time.
    m_count->setValue(m_file.log_max);
    connect(m_count, &QSpinBox::valueChanged, this, [this] {
        ShowRows();
        Check();
    });
    // Both calls must precede the size calculation: hidden rows and labels do not count in a
    // layout's size hint, while shown problem texts do.
    ShowRows();
    Check();

    // Wide enough for the columns; tall enough for the channels in use and two more (at least
    // 6, at most 12 rows, and within the screen); the rows scroll beyond that.
    const int width = rows->sizeHint().width() + m_scroll->verticalScrollBar()->sizeHint().width() +
                      layout->contentsMargins().left() + layout->contentsMargins().right();
    // Row 0 can stand for the others because the count is at least 1, so it is always shown.
    const int row_height = m_rows[0].box->sizeHint().height() + rows_layout->spacing();
    const int other_height = sizeHint().height() - m_scroll->sizeHint().height();
    // With 2 channels in use, 2 + 2 = 4 is raised to 6 rows; with 8 it is 10; with 11 the sum of
    // 13 is cut to 12. other_height is everything in the dialog except the scroll area.
    int height = other_height + row_height * std::clamp(m_file.log_max + 2, 6, 12);
    if (const QScreen* screen = this->screen()) {
        height = std::min(height, screen->availableGeometry().height() * 4 / 5);
    }
    resize(width, height);
}

// Builds one row as a grid of two lines: the fields above, their problem labels below. Object
// names end in the number counted from 1, so channel 0 gets "captionEdit1"; the tests find the
// widgets by these names.
DialogChannels::Row DialogChannels::MakeRow(int channel, QWidget* parent) {
    const int unit = fontMetrics().averageCharWidth();
    const QString n = QString::number(channel + 1);
    Row row;
    row.box = new QWidget(parent);
    row.box->setObjectName("channelRow" + n);
    auto* grid = new QGridLayout(row.box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(1);
    for (int c = 0; c < kColumns; ++c) grid->setColumnMinimumWidth(c, kColumnChars[c] * unit);
    // An extra empty column takes all spare width, as in the header, so the real columns keep
    // their minimum widths.
    grid->setColumnStretch(kColumns, 1);

    grid->addWidget(new QLabel(n, row.box), 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    auto make_edit = [&](const char* name, int chars) {
        auto* edit = new QLineEdit(row.box);
        edit->setObjectName(name + n);
        edit->setFixedWidth(chars * unit);
        return edit;
    };
    // One character less than the column leaves a gap before the next field.
    row.caption = make_edit("captionEdit", kColumnChars[1] - 1);
    row.folder = make_edit("folderEdit", kColumnChars[2] - 1);
    row.prefix = make_edit("prefixEdit", 7);
    row.days = new QSpinBox(row.box);
    row.days->setObjectName("daysSpin" + n);
    row.days->setRange(0, 180);
    row.days->setToolTip("0 keeps the files for ever");
    row.days->setFixedWidth((kColumnChars[4] - 1) * unit);
    grid->addWidget(row.caption, 0, 1, Qt::AlignLeft);
    grid->addWidget(row.folder, 0, 2, Qt::AlignLeft);
    grid->addWidget(row.prefix, 0, 3, Qt::AlignLeft);
    grid->addWidget(row.days, 0, 4, Qt::AlignLeft);

    // Same order as LabelIndex(); label k lies under the field in column k + 1.
    const char* const names[] = {"captionProblem", "folderProblem", "prefixProblem", "daysProblem"};
    for (int k = 0; k < 4; ++k) {
        auto* label = new QLabel(row.box);
        label->setObjectName(names[k] + n);
        label->setWordWrap(true);
        // With a fixed width and word wrap a long text makes the row taller, not the column wider,
        // which would shift it away from the header.
        label->setFixedWidth((kColumnChars[k + 1] - 1) * unit);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->hide();
        grid->addWidget(label, 1, k + 1, Qt::AlignLeft | Qt::AlignTop);
        row.problems[static_cast<size_t>(k)] = label;
    }
    return row;
}

// Starts from a copy of m_file and overwrites the four edited values of every row, hidden ones
// included. Text typed into a row that a lower count has since hidden is therefore still in the
// result.
ChannelSet DialogChannels::Typed() const {
    ChannelSet typed = m_file;
    typed.log_max = m_count->value();
    for (int i = 0; i < kChannelCount; ++i) {
        const Row& row = m_rows[static_cast<size_t>(i)];
        CLogSetting& log = typed.log[static_cast<size_t>(i)];
        log.Caption = row.caption->text().toStdString();
        log.DirName = row.folder->text().toStdString();
        log.Prefix = row.prefix->text().toStdString();
        log.KeepDays = row.days->value();
    }
    return typed;
}

// Always judges the whole set, since one edit can create or clear a problem in another row: a
// prefix typed in channel 2 may clash with channel 1. The list is returned so that accept() acts
// on exactly what is displayed.
std::vector<ChannelProblem> DialogChannels::Check() {
    const std::vector<ChannelProblem> problems =
        monitor::CheckChannels(Typed(), m_log_root, m_name_max);

    // Per label: the texts and the heaviest weight (kError is the first enumerator).
    struct Shown {
        QStringList texts;
        ProblemWeight weight = ProblemWeight::kNote;
    };
    std::array<std::array<Shown, 4>, kChannelCount> shown;
    for (const ChannelProblem& p : problems) {
        const int k = LabelIndex(p.field);
        // A problem with no row or no label is not shown beside a field, but it still counts in
        // the summary and in accept(). The test must come before the casts, which would turn a
        // negative number into a huge index.
        if (p.channel < 0 || k < 0) continue;
        Shown& s = shown[static_cast<size_t>(p.channel)][static_cast<size_t>(k)];
        s.texts << ToQt(p.text);
        // A smaller enumerator is heavier, so a note and an error on the same field give an
        // error's look for the joined text.
        s.weight = std::min(s.weight, p.weight);
    }
    // The mask drops the alpha byte that rgb() puts on top. The colours are worked out on each
    // check, so they follow the palette in force.
    const quint32 background = palette().color(QPalette::Window).rgb() & 0xffffff;
    const QColor error =
        QColor::fromRgb(monitor::ReadableColour(monitor::kErrorColour, background, 4.5));
    const QColor ask =
        QColor::fromRgb(monitor::ReadableColour(monitor::kWarningColour, background, 4.5));
    for (int i = 0; i < kChannelCount; ++i) {
        for (int k = 0; k < 4; ++k) {
            const Shown& s = shown[static_cast<size_t>(i)][static_cast<size_t>(k)];
            QLabel* label = m_rows[static_cast<size_t>(i)].problems[static_cast<size_t>(k)];
            label->setVisible(!s.texts.isEmpty());
            if (s.texts.isEmpty()) continue;
            label->setText(s.texts.join("; "));
            // Starting from the dialog's palette removes the colour of an earlier check when only
            // a note is left.
            QPalette colours = palette();
            if (s.weight != ProblemWeight::kNote) {
                colours.setColor(QPalette::WindowText,
                                 s.weight == ProblemWeight::kError ? error : ask);
            }
            label->setPalette(colours);
            QFont font = label->font();
            // Set in both directions, because the label keeps its font from the previous check.
            font.setItalic(s.weight == ProblemWeight::kNote);
            label->setFont(font);
        }
    }

    // Errors come before shared folders, the same order in which accept() deals with them.
    if (monitor::HasErrors(problems)) {
        m_summary->setText("Mend the fields marked in red to save the channels.");
    } else if (monitor::HasShared(problems)) {
        m_summary->setText("Channels share a folder: OK asks first.");
    } else {
        m_summary->clear();
    }
    return problems;
}

// Only visibility changes: lowering the count and raising it again brings the typed text back.
void DialogChannels::ShowRows() {
    for (int i = 0; i < kChannelCount; ++i) {
        m_rows[static_cast<size_t>(i)].box->setVisible(i < m_count->value());
    }
}

// Never returns null: a problem that belongs to no row, or concerns the count, leads to the
// count's spin box.
QWidget* DialogChannels::FieldOf(const ChannelProblem& problem) const {
    if (problem.channel < 0) return m_count;
    const Row& row = m_rows[static_cast<size_t>(problem.channel)];
    switch (problem.field) {
        case ChannelField::kCaption:
            return row.caption;
        case ChannelField::kFolder:
            return row.folder;
        case ChannelField::kPrefix:
            return row.prefix;
        case ChannelField::kKeepDays:
            return row.days;
        case ChannelField::kCount:
            break;
    }
    return m_count;
}

// "First" is the order in which CheckChannels() lists the problems. Without one of this weight the
// focus stays where it is.
void DialogChannels::FocusFirst(const std::vector<ChannelProblem>& problems, ProblemWeight weight) {
    const auto first =
        std::find_if(problems.begin(), problems.end(),
                     [weight](const ChannelProblem& p) { return p.weight == weight; });
    if (first == problems.end()) return;
    QWidget* field = FieldOf(*first);
    // The count field lies outside the scroll area, so only a row's field needs scrolling to.
    if (first->channel >= 0) m_scroll->ensureWidgetVisible(field);
    field->setFocus(Qt::OtherFocusReason);
}

bool DialogChannels::OfferRestart() {
    QMessageBox box(QMessageBox::Question, "Logvane",
                    QString("The channels are saved in %1.\nThe monitor reads its channels when "
                            "it starts: restart it now to use them? Lines sent during the restart "
                            "wait for it; none is lost.")
                        .arg(ToQt(m_ini_path)),
                    QMessageBox::NoButton, this);
    box.setObjectName("channelsRestartMessage");
    QPushButton* now = box.addButton("Restart now", QMessageBox::AcceptRole);
    now->setObjectName("restartNowButton");
    QPushButton* later = box.addButton("Later", QMessageBox::RejectRole);
    later->setObjectName("restartLaterButton");
    box.setDefaultButton(now);
    // Escape and closing the box count as "Later", so only a press of "Restart now" gives true.
    box.setEscapeButton(later);
    box.exec();
    return box.clickedButton() == now;
}

// Each early return skips QDialog::accept() and so leaves the dialog open with the typed text. The
// order matters: errors stop everything, the question about shared folders comes before the write,
// and the restart is offered only after a successful write.
void DialogChannels::accept() {
    const std::vector<ChannelProblem> problems = Check();
    if (monitor::HasErrors(problems)) {
        FocusFirst(problems, ProblemWeight::kError);
        return;
    }
    const ChannelSet typed = Typed();
    if (monitor::HasShared(problems)) {
        QMessageBox box(QMessageBox::Question, "Logvane",
                        ToQt(monitor::SharedFoldersQuestion(typed)),
                        QMessageBox::Save | QMessageBox::Cancel, this);
        box.setObjectName("channelsSharedMessage");
        // Cancel is the default, so pressing Enter without reading does not save shared folders.
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Save) {
            FocusFirst(problems, ProblemWeight::kAsk);
            return;
        }
    }

    // This set, not the typed one, is what gets written, kept in m_file and compared with the
    // running channels.
    const ChannelSet saved = monitor::ChannelsToSave(typed, m_file);
    const SettingSave save = SaveChannels(saved, m_ini_path);
    // m_file is left as it was on failure, so the next OK starts from the same basis.
    if (save.Failed()) {
        QMessageBox box(
            QMessageBox::Warning, "Logvane",
            QString("The channels could not be saved to %1: %2.")
                .arg(ToQt(m_ini_path), QString::fromLocal8Bit(std::strerror(save.error))),
            QMessageBox::Ok, this);
        box.setObjectName("channelsSaveFailedMessage");
        box.exec();
        return;
    }
    m_file = saved;
    // Channels that the monitor runs with already need no restart.
    m_restart = !(saved == ChannelsOf(GetSetting())) && OfferRestart();
    // Comes last, so that m_restart is settled before the dialog reports its result. If the
    // running channels already equal the saved ones, no question is asked and m_restart is false.
    QDialog::accept();
}

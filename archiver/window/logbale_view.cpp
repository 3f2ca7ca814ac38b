#include "archiver/window/logbale_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "archiver/log_selection.h"
#include "archiver/window/dialog_check_box.h"
#include "archiver/window/dialog_zip_status.h"
#include "utility/colour_scheme.h"
#include "utility/file_util.h"
#include "utility/version_text.h"

namespace {

quint32 Rgb(const QColor& colour) { return colour.rgb() & 0xffffff; }
// Width of one column of channel boxes, as the form was drawn.
constexpr int kColumnWidth = 150;

CalendarDay DayOf(const QDate& date) { return {date.year(), date.month(), date.day()}; }

QString VersionText() {
    return "Ver." +
           QString::fromStdString(UtilsLib::ReadProgramVersion(UtilsLib::GetModulePath()).version);
}

QDateEdit* MakeDayPicker(const char* name, QWidget* parent) {
    auto* picker = new QDateEdit(QDate::currentDate(), parent);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    return picker;
}

}  // namespace

CLogbaleView::CLogbaleView(ArchiverSettings& settings, QWidget* parent)
    : QWidget(parent),
      m_settings(settings),
      m_ticks(settings.log_max),
      m_clock([] { return std::time(nullptr); }) {
    setObjectName("logbaleView");
    setAutoFillBackground(true);

    // "Type": "All" over a separator, then the channel boxes, columns of ten running down.
    auto* type_group = new QGroupBox("Type", this);
    type_group->setObjectName("typeGroup");
    m_all = new QCheckBox("All", type_group);
    m_all->setObjectName("allCheckBox");
    m_all->setChecked(m_ticks.All());
    auto* separator = new QFrame(type_group);
    separator->setObjectName("typeSeparator");
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(15, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    int row_height = 0;
    for (int i = 0; i < m_ticks.Count(); ++i) {
        auto* box =
            new CDialogCheckBox(i, QString::fromStdString(settings.captions[i]), type_group);
        box->CheckBox()->setChecked(m_ticks.Channel(i));
        connect(box->CheckBox(), &QCheckBox::toggled, this,
                [this, i](bool ticked) { m_ticks.SetChannel(i, ticked); });
        const ChannelCell cell = GetChannelCell(i);
        grid->addWidget(box, cell.row, cell.column, Qt::AlignLeft | Qt::AlignTop);
        row_height = std::max(row_height, box->sizeHint().height());
        m_boxes[i] = box;
    }
    // Both columns and all ten rows keep their room, so the form has one size for any count.
    for (int row = 0; row < kChannelsPerColumn; ++row) grid->setRowMinimumHeight(row, row_height);
    for (int column = 0; column < kArchiverChannels / kChannelsPerColumn; ++column) {
        grid->setColumnMinimumWidth(column, kColumnWidth);
    }
    connect(m_all, &QCheckBox::clicked, this, &CLogbaleView::SetAll);
    auto* type_layout = new QVBoxLayout(type_group);
    type_layout->addWidget(m_all);
    type_layout->addWidget(separator);
    type_layout->addLayout(grid);

    // "Date": first day ～ last day.
    auto* date_group = new QGroupBox("Date", this);
    date_group->setObjectName("dateGroup");
    m_first_day = MakeDayPicker("firstDayEdit", date_group);
    m_last_day = MakeDayPicker("lastDayEdit", date_group);
    // The full-width tilde, or a plain one where the desktop's font has no full-width glyph
    // (it would show as an empty box).
    constexpr char32_t kFullWidthTilde = 0xFF5E;
    auto* tilde = new QLabel(date_group);
    tilde->setText(tilde->fontMetrics().inFontUcs4(kFullWidthTilde)
                       ? QString::fromUcs4(&kFullWidthTilde, 1)
                       : QString("~"));
    tilde->setObjectName("dayTildeLabel");
    auto* date_layout = new QHBoxLayout(date_group);
    date_layout->addWidget(m_first_day);
    date_layout->addWidget(tilde);
    date_layout->addWidget(m_last_day);
    date_layout->addStretch(1);

    // "Save path": the folder, read only (on the window's colour, so that it does not look
    // like a field to type in), and "...".
    auto* path_group = new QGroupBox("Save path", this);
    path_group->setObjectName("savePathGroup");
    m_save_path = new QLineEdit(QString::fromStdString(settings.save_path), path_group);
    m_save_path->setObjectName("savePathEdit");
    m_save_path->setReadOnly(true);
    SetColourScheme(UtilsLib::ChooseColourScheme(UtilsLib::PortalScheme::kNone,
                                                 Rgb(QApplication::palette().window().color())));
    m_browse = new QPushButton("...", path_group);
    m_browse->setObjectName("browseButton");
    m_browse->setFixedWidth(m_browse->fontMetrics().horizontalAdvance("....") + 16);
    connect(m_browse, &QPushButton::clicked, this, &CLogbaleView::BrowseSaveFolder);
    auto* path_layout = new QHBoxLayout(path_group);
    path_layout->addWidget(m_save_path, 1);
    path_layout->addWidget(m_browse);

    m_save = new QPushButton("Save", this);
    m_save->setObjectName("saveButton");
    connect(m_save, &QPushButton::clicked, this, &CLogbaleView::Save);
    m_version = new QLabel(VersionText(), this);
    m_version->setObjectName("versionLabel");
    m_version->hide();

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_save);
    bottom->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(type_group);
    layout->addWidget(date_group);
    layout->addWidget(path_group);
    layout->addLayout(bottom);
}

void CLogbaleView::SetAll(bool ticked) {
    m_ticks.SetAll(ticked);
    for (int i = 0; i < m_ticks.Count(); ++i)
        m_boxes[i]->CheckBox()->setChecked(m_ticks.Channel(i));
}

void CLogbaleView::Save() {
    m_save->setEnabled(false);
    SaveChoice choice;
    choice.channels = m_ticks.Channels();
    choice.first = DayOf(m_first_day->date());
    choice.last = DayOf(m_last_day->date());
    // Collecting only lists the files and reads their status; their content is read by the
    // writer on its own thread.
    PreparedSave prepared = PrepareSave(m_settings, choice, m_clock());
    switch (prepared.outcome) {
        case SaveOutcome::kBadDate:
            QMessageBox::critical(
                this, "Logbale",
                QString("Cannot archive the days from %1 to %2: only days from 1970 to 3000 "
                        "can be archived.")
                    .arg(m_first_day->date().toString(Qt::ISODate),
                         m_last_day->date().toString(Qt::ISODate)));
            break;
        case SaveOutcome::kReady: {
            CDialogZipStatus dialog(std::move(prepared.entries), prepared.archive_path,
                                    m_write_options, this);
            emit progressDialogOpened(&dialog);
            dialog.exec();
            break;
        }
        default:
            QMessageBox::warning(this, "Logbale", "There is no file!");
            break;
    }
    m_save->setEnabled(true);
    // Disabled while it ran, the button lost the focus to the next one; give it back, so that
    // the keyboard stays where the user left it.
    m_save->setFocus(Qt::OtherFocusReason);
}

void CLogbaleView::BrowseSaveFolder() {
    m_browse->setEnabled(false);
    QFileDialog dialog(this, "Save the selected item(s) to the folder:",
                       QString::fromStdString(m_settings.save_path));
    dialog.setObjectName("saveFolderDialog");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        (void)SetSavePath(m_settings, dialog.selectedFiles().first().toStdString());
        m_save_path->setText(QString::fromStdString(m_settings.save_path));
    }
    // The dialog may have moved the process's current folder.
    QDir::setCurrent(QString::fromStdString(UtilsLib::GetPathFolder(UtilsLib::GetModulePath())));
    m_browse->setEnabled(true);
    // Disabled while the picker was open, the button lost the focus to Save, which a second
    // Space would then press; give it back.
    m_browse->setFocus(Qt::OtherFocusReason);
}

void CLogbaleView::SetColourScheme(UtilsLib::ColourScheme scheme) {
    const UtilsLib::SchemeColours page = UtilsLib::PageColours(scheme);
    const QPalette app = QApplication::palette();
    const QColor background = QColor::fromRgb(page.background);
    // Only the roles set here are the form's own; the others follow the application palette.
    QPalette form;
    form.setColor(QPalette::Window, background);
    form.setColor(QPalette::WindowText,
                  QColor::fromRgb(UtilsLib::TextOn(
                      page.background, Rgb(app.color(QPalette::WindowText)), page.text)));
    setPalette(form);
    // The read-only save folder on the form's colour, so that it does not look like a field
    // to type in.
    QPalette field;
    field.setColor(QPalette::Base, background);
    field.setColor(QPalette::Text,
                   QColor::fromRgb(UtilsLib::TextOn(page.background, Rgb(app.color(QPalette::Text)),
                                                    page.text)));
    m_save_path->setPalette(field);
}

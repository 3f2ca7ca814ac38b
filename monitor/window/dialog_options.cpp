/*
 * Shows the stored editor, message font and size in widgets and hands the edited values back to
 * the settings when the user confirms. The constructor fills the lists and selects the stored
 * entries; accept then reads the widgets, not the record, and stores nothing until both lists have
 * a selection. Browse and accept share m_editor_value, which follows the field only at those
 * exchanges: text typed by hand reaches it when OK is pressed, even if that OK is refused.
 */
#include "monitor/window/dialog_options.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <vector>

#include "monitor/window/qt_text.h"
#include "monitor/window_logic/options_form.h"
#include "settings/setting.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

namespace {

// Tells the user that the settings file was not written, and why; the values stay in force.
void ReportFailedSave(QWidget* parent, const SettingSave& save) {
    // Both arguments go into one arg call, so a path that itself contains "%2" is not expanded
    // again. strerror answers in the locale's encoding, hence fromLocal8Bit.
    QMessageBox box(QMessageBox::Warning, "Logvane",
                    QString("The settings could not be saved to %1: %2.\nThe new values apply "
                            "until the monitor ends.")
                        .arg(ToQt(GetIniPath()), QString::fromLocal8Bit(std::strerror(save.error))),
                    QMessageBox::Ok, parent);
    box.setObjectName("optionsSaveFailedMessage");
    box.exec();
}

}  // namespace

CDialogOptions::CDialogOptions(QWidget* parent) : QDialog(parent) {
    setObjectName("optionsDialog");
    setWindowTitle("Options");

    auto* editor_caption = new QLabel("External editor :", this);
    m_editor = new QLineEdit(this);
    m_editor->setObjectName("editorEdit");
    m_editor->setMinimumWidth(360);
    m_browse = new QPushButton("...", this);
    m_browse->setObjectName("browseButton");
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter could
    // open the picker instead of confirming.
    m_browse->setAutoDefault(false);
    m_browse->setFixedWidth(m_browse->fontMetrics().horizontalAdvance("...") + 24);
    auto* font_caption = new QLabel("Message font :", this);
    m_fonts = new QComboBox(this);
    m_fonts->setObjectName("fontCombo");
    m_fonts->setMaxVisibleItems(20);
    auto* size_caption = new QLabel("Size :", this);
    m_sizes = new QComboBox(this);
    m_sizes->setObjectName("sizeCombo");
    m_sizes->setMaxVisibleItems(15);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");

    auto* grid = new QGridLayout;
    grid->addWidget(editor_caption, 0, 0, 1, 2);
    grid->addWidget(m_editor, 1, 0, 1, 2);
    grid->addWidget(m_browse, 1, 2);
    // Row 2 holds no widget; it is only the gap between the editor and the font controls.
    grid->setRowMinimumHeight(2, 8);
    grid->addWidget(font_caption, 3, 0);
    grid->addWidget(size_caption, 3, 1);
    grid->addWidget(m_fonts, 4, 0);
    grid->addWidget(m_sizes, 4, 1);
    grid->setColumnStretch(0, 4);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(12);
    layout->addWidget(buttons);
    // The dialog stays at its size hint and cannot be resized, so the editor field's minimum width
    // is what keeps long paths readable.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_browse, &QPushButton::clicked, this, &CDialogOptions::Browse);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDialogOptions::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDialogOptions::reject);

    // The lists, and the stored values selected where they are there.
    std::vector<std::string> families;
    for (const QString& family : QFontDatabase::families())
        families.push_back(family.toStdString());
    // The combo box is filled from names in the same order, because the index found in names below
    // is used directly as a combo index. Sorting or skipping items in only one of them would
    // select the wrong font.
    const std::vector<std::string> names = monitor::FontNameList(families);
    for (const std::string& name : names) m_fonts->addItem(ToQt(name));
    for (const std::string& size : monitor::FontSizeTexts()) m_sizes->addItem(ToQt(size));
    const CSetting& settings = GetSetting();
    // Adding items to an empty combo box makes the first one current. An index of -1, for a stored
    // value that is not listed (a size of 25, say), clears that again, so accept asks for a choice
    // instead of silently storing the first item.
    m_fonts->setCurrentIndex(monitor::FindItemNoCase(names, settings.FontName));
    m_sizes->setCurrentIndex(monitor::FindSizeItem(settings.FontSize));
    m_editor_value = settings.Editor;
    m_editor->setText(ToQt(m_editor_value));
}

void CDialogOptions::Browse() {
    m_browse->setEnabled(false);
    QFileDialog picker(this, "Programs");
    picker.setObjectName("editorFileDialog");
    // Qt's own dialog: the desktop's would not honour the filter of executable files.
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.setFileMode(QFileDialog::ExistingFile);
    picker.setAcceptMode(QFileDialog::AcceptOpen);
    // AllDirs keeps folders listed beside the executable files, so the user can still walk to
    // another folder.
    picker.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    const std::string start = monitor::BrowseStartFolder(m_editor_value);
    if (!start.empty()) picker.setDirectory(ToQt(start));
    if (picker.exec() == QDialog::Accepted && !picker.selectedFiles().isEmpty()) {
        m_editor_value = picker.selectedFiles().first().toStdString();
        m_editor->setText(ToQt(m_editor_value));
    }
    // Reached after a cancelled picker too. The current folder belongs to the whole process, so
    // relative paths anywhere in it depend on this.
    QDir::setCurrent(ToQt(UtilsLib::GetPathFolder(UtilsLib::GetModulePath())));
    m_browse->setEnabled(true);
}

void CDialogOptions::accept() {
    m_editor_value = m_editor->text().toStdString();
    // Returning without QDialog::accept keeps the dialog open, with neither setter called yet.
    if (m_fonts->currentIndex() < 0 || m_sizes->currentIndex() < 0) {
        QMessageBox box(QMessageBox::NoIcon, "Logvane", "Select font and size.", QMessageBox::Ok,
                        this);
        box.setObjectName("selectFontMessage");
        box.exec();
        return;
    }
    const std::string name = m_fonts->currentText().toStdString();
    const int size = UtilsLib::CStringUtil::StringToInt(m_sizes->currentText().toStdString());
    // Both setters run before either result is looked at, so a failed editor save does not keep
    // the font from being stored.
    const SettingSave editor = SetEditor(m_editor_value);
    const SettingSave font = SetMessageFont(name, size);
    // Both values are in force now; a file that could not be written is reported once.
    if (font.Failed()) {
        ReportFailedSave(this, font);
    } else if (editor.Failed()) {
        ReportFailedSave(this, editor);
    }
    // Closes as accepted even after a failed save, so the caller still applies the new font.
    QDialog::accept();
}

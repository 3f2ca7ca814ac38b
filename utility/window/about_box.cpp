/*
 * Builds the whole dialog in its constructor: the version strings of the running executable are
 * read once, shown in labels beside the icon, and the OK button is wired to close the dialog.
 * Nothing is updated later, so the widgets are held only in local pointers and Qt's parent
 * ownership frees them.
 */
#include "utility/window/about_box.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "utility/file_util.h"
#include "utility/version_text.h"

CAboutBox::CAboutBox(const QString& program, const QString& icon, QWidget* parent)
    : QDialog(parent) {
    setObjectName("aboutDialog");
    setWindowTitle("About " + program);

    const UtilsLib::ProgramVersion read = UtilsLib::ReadProgramVersion(UtilsLib::GetModulePath());

    auto* icon_label = new QLabel(this);
    icon_label->setObjectName("aboutIcon");
    icon_label->setPixmap(QIcon(icon).pixmap(48, 48));
    // Without readable version strings this line ends after "Version " and the notice below it is
    // blank; the dialog still opens.
    auto* version_text =
        new QLabel(program + ", Version " + QString::fromStdString(read.version), this);
    version_text->setObjectName("aboutVersionLabel");
    auto* copyright_text = new QLabel(QString::fromStdString(read.copyright), this);
    copyright_text->setObjectName("aboutCopyrightLabel");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("aboutOkButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version_text);
    texts->addWidget(copyright_text);
    auto* row = new QHBoxLayout;
    row->addWidget(icon_label, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    // Ties the dialog to its size hint, so it fits its texts and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

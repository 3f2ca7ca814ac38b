/*
 * Wraps a captioned check box in a widget that keeps its channel index.
 */
#include "archiver/window/dialog_check_box.h"

#include <QCheckBox>
#include <QHBoxLayout>

CDialogCheckBox::CDialogCheckBox(int index, const QString& caption, QWidget* parent)
    : QWidget(parent), m_index(index), m_check_box(new QCheckBox(caption, this)) {
    setObjectName(QString("channelBox%1").arg(index));
    m_check_box->setObjectName(QString("channelCheckBox%1").arg(index));
    auto* layout = new QHBoxLayout(this);
    // Keeps the style's default margins out of the size hint, which sets the form's row height.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_check_box);
}

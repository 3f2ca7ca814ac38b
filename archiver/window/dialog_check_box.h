#pragma once

#include <QWidget>

class QCheckBox;

// One channel's box on the archiver's form: a check box with the channel's caption, on the
// form's cream background. Named "channelBox<i>", its check box "channelCheckBox<i>".
class CDialogCheckBox : public QWidget {
    Q_OBJECT
public:
    CDialogCheckBox(int index, const QString& caption, QWidget* parent = nullptr);

    int Index() const { return m_index; }
    QCheckBox* CheckBox() const { return m_check_box; }

private:
    int m_index;
    QCheckBox* m_check_box;
};

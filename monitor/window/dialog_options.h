#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

// The Options dialog: the external editor and the message font with its size. It starts from
// the settings record at every opening; OK stores both through SetEditor and SetMessageFont
// (the settings file is rewritten only when a value changed) and says so when the file could
// not be written. Cancel stores nothing. The caller applies the font to the pages after OK.
class CDialogOptions : public QDialog {
    Q_OBJECT
public:
    explicit CDialogOptions(QWidget* parent = nullptr);

    // The program picker ("..."): starts in the editor's folder when that exists, lists
    // executable files, and puts the chosen program into the editor field. The process's
    // current folder is the monitor's own folder again afterwards.
    void Browse();

    void accept() override;

private:
    QLineEdit* m_editor;
    QComboBox* m_fonts;
    QComboBox* m_sizes;
    QPushButton* m_browse;
    std::string m_editor_value;  // the editor as of the last exchange with the field
};

#pragma once

#include <QComboBox>

// The Grep dialog's search field: an editable combo box of the search history that completes
// a first character typed into the empty field to the first history entry beginning with it
// (ignoring case), with the completed rest selected so that the next character replaces it.
// Backspace and Delete never complete.
class CComboCompletion : public QComboBox {
    Q_OBJECT
public:
    explicit CComboCompletion(QWidget* parent = nullptr);

protected:
    // Keys reach the field either through the combo box (which has the focus and hands them to
    // its edit field directly) or at the edit field itself: both ways decide the flag.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnKeyDown(int key);
    void OnTextEdited(const QString& text);

    bool m_complete = true;  // the next change of the text may be completed
};

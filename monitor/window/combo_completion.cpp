/*
 * Completes what the user types from the combo box's own items. Each key press first passes
 * OnKeyDown, which decides from the key and the text before the change whether completion is
 * allowed; the edit then emits textEdited, and OnTextEdited applies the result. Programmatic
 * changes do not emit that signal, so the setText made here does not call the slot again.
 */
#include "monitor/window/combo_completion.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <string>
#include <vector>

#include "monitor/window/qt_text.h"
#include "monitor/window_logic/grep_form.h"

namespace {

// Positions in the field count UTF-16 units; the completion counts code points.
int ToCodePoints(const QString& text, int units) {
    // A letter followed by a character outside the BMP takes 3 units but gives 2 code points.
    return static_cast<int>(QStringView(text).left(units).toUcs4().size());
}

int ToUnits(const QString& text, int code_points) {
    int units = 0;
    for (int i = 0; i < code_points && units < text.size(); ++i) {
        // A surrogate pair is stepped over whole, so the position never falls inside one; a count
        // beyond the text ends at its length.
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    }
    return units;
}

}  // namespace

CComboCompletion::CComboCompletion(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Enter does not add the typed text to the items by itself.
    setInsertPolicy(QComboBox::NoInsert);
    // Qt's own completer would complete every key; only this class's rule applies.
    setCompleter(nullptr);
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, &CComboCompletion::OnTextEdited);
}

void CComboCompletion::OnKeyDown(int key) {
    // Must run before the key is handled, while the field still holds the old text.
    m_complete = monitor::MayCompleteAfterKey(key == Qt::Key_Backspace || key == Qt::Key_Delete,
                                              lineEdit()->text().toStdString());
}

void CComboCompletion::keyPressEvent(QKeyEvent* event) {
    OnKeyDown(event->key());
    QComboBox::keyPressEvent(event);
}

bool CComboCompletion::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        OnKeyDown(static_cast<QKeyEvent*>(event)->key());
    }
    return QComboBox::eventFilter(watched, event);  // never swallows the key
}

void CComboCompletion::OnTextEdited(const QString& text) {
    if (!m_complete) return;
    std::vector<std::string> items;
    items.reserve(static_cast<size_t>(count()));
    for (int i = 0; i < count(); ++i) items.push_back(itemText(i).toStdString());
    QLineEdit* edit = lineEdit();
    // Without a selection both ends are the cursor.
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int end = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
    const monitor::CompletedText out = monitor::CompleteFromItems(
        items, text.toStdString(), ToCodePoints(text, start), ToCodePoints(text, end));
    const QString shown = ToQt(out.text);
    // setText moves the cursor and clears the undo history, so unchanged text is left alone.
    if (shown != text) edit->setText(shown);
    const int from = ToUnits(shown, out.selection_start);
    const int to = ToUnits(shown, out.selection_end);
    if (to > from) {
        // With "e" completed to "error", positions 1 to 5 select the 4 added characters.
        edit->setSelection(from, to - from);
    } else {
        edit->setCursorPosition(from);
    }
}

#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>
#include <string>
#include <vector>

#include "monitor/page_logic.h"
#include "utility/safety_str_buffer.h"

// The lines of one page, newest last, as a list model. Lines stay UTF-8 std::string and become
// QString only for the rows that are painted. Every row reports the same size (a fixed
// extent, so that long lines can be scrolled to), which lets the view lay out a batch of new
// rows without measuring them.
class CPageModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Width of every row in pixels: lines wider than the list can be scrolled to this far.
    static constexpr int kRowExtent = 1500;

    explicit CPageModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Appends the batch's lines, emptying the list first when the batch says so.
    void Append(monitor::FlushBatch batch);
    // Removes every line.
    void Clear();
    // Height of one row in pixels (from the list's font).
    void SetRowHeight(int height);

    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
    int m_row_height = 16;
};

// The message page of one channel: a list of its lines and the buffer of lines waiting to be
// shown. The receive thread appends to Pending(); everything else runs on the window thread.
class CDialogListBox : public QWidget {
    Q_OBJECT
public:
    explicit CDialogListBox(QWidget* parent = nullptr);

    // Lines waiting to be shown, oldest first; producers Add() here from any thread. At most
    // 10,001 wait: the oldest give way to newer ones.
    UtilsLib::CSafetyStrBuffer& Pending() { return m_pending; }

    // Moves up to 1,001 waiting lines into the list (emptying a list that holds more than
    // 10,000 lines before the next one). With `auto_scroll`, selects the last line when lines
    // were added. Returns the number of lines taken from the buffer.
    size_t FlushPending(bool auto_scroll);
    // Makes the list font from the settings' FontName and FontSize (a fixed-pitch font when
    // that face is missing) and shows it at once.
    void ApplyFont();
    // Selects the last line, if there is one.
    void SelectLast();
    // Empties the list; waiting lines stay waiting.
    void Clear();
    // The selected line, or "" when none is selected.
    std::string GetSelectedLine() const;
    // Index of the selected line, -1 for none.
    int GetSelectedIndex() const;
    // Selects `index` and scrolls to it; -1 clears the selection.
    void SetSelectedIndex(int index);
    // Search from the selected line (see monitor::FindText); moves the selection like it.
    int FindText(std::string_view text, bool match_case, int direction);
    // Shows the selected line, if any (a hidden page cannot scroll until it is shown).
    void ScrollToSelection();

    int LineCount() const { return static_cast<int>(m_model->Lines().size()); }
    const std::vector<std::string>& Lines() const { return m_model->Lines(); }
    QListView* List() const { return m_list; }

private:
    UtilsLib::CSafetyStrBuffer m_pending;
    CPageModel* m_model;
    QListView* m_list;
};

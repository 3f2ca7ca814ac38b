#pragma once

#include <QTextEdit>

class QAbstractItemView;

// A strip under a page that shows its selected line whole, wrapped to the strip's width, so
// that a line wider than the page can be read without scrolling sideways. It shows only while
// some line of the page is wider than the page (the horizontal scroll bar is there); its text
// can be selected and copied but not changed. Up to kMaxLines wrapped lines show at once.
class CLineDetail : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 8;

    // Follows the current row of `list` (not owned; it must outlive the strip).
    explicit CLineDetail(QAbstractItemView* list, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowCurrent();
    void FitHeight();

    QAbstractItemView* m_list;
};

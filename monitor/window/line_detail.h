#pragma once

#include <QTextEdit>

class QAbstractItemView;

// A strip under a page that shows its selected line whole, wrapped to the strip's width, so
// that a line wider than the page can be read without scrolling sideways. It shows only while
// the selected line is wider than the page; its text can be selected and copied but not
// changed. Up to kMaxLines wrapped lines show at once.
class CLineDetail : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 8;

    // Follows the current row of `list` (not owned; it must outlive the strip).
    explicit CLineDetail(QAbstractItemView* list, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A page that is resized may now be narrower or wider than the selected line.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows or hides the strip for the selected line and the page's width now.
    void ShowCurrent();
    void FitHeight();

    QAbstractItemView* m_list;
    QWidget* m_viewport = nullptr;  // the list's viewport, whose resizes are watched
};

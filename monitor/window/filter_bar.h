#pragma once

#include <QWidget>

#include "monitor/window_logic/line_marker.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;

// The line filter of one page, a row of its own under the page's list: the text or regular
// expression, Match Case, Hide Matching (show the lines that do not match instead), and how
// many lines are shown or why the text cannot be used. Emits changed() whenever the user
// changes any of them; the page decides what to show.
class CFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit CFilterBar(QWidget* parent = nullptr);

    // The filter as entered; an empty text means no filter.
    monitor::LinePattern Pattern() const;
    bool HideMatching() const;
    // Shows "`shown` of `held` lines" while a filter is set, nothing otherwise; while the
    // filter still has `untested` lines to test, says so after it.
    void ShowCount(size_t shown, size_t held, bool filtering, size_t untested = 0);
    // Shows why the entered filter cannot be used (it stays as it was until then).
    void ShowError(const QString& message);

    // As narrow as the text part or the boxes part, whichever is wider: the two stack when
    // the page is narrower than both side by side.
    QSize minimumSizeHint() const override;

signals:
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* m_layout = nullptr;
    QLineEdit* m_text = nullptr;
    QCheckBox* m_regex = nullptr;
    QCheckBox* m_match_case = nullptr;
    QCheckBox* m_hide = nullptr;
    QLabel* m_status = nullptr;
};

#pragma once

#include <QSize>
#include <QWidget>

class QListWidget;
class QTabWidget;

// The channels' pages and the way to pick one. While every caption fits on one row of tabs the
// pages sit under their tabs; when they do not (up to 20 channels share the window), the tab
// row gives way to a list of the captions beside the pages, so that every channel stays one
// click away without scroll arrows. Anywhere in the window, Ctrl+PgDn and Ctrl+PgUp pick the
// next and previous channel (wrapping), Alt+1 ... Alt+9 the first nine. The tab widget keeps
// the current page either way; the list only mirrors it.
class CChannelTabs : public QWidget {
    Q_OBJECT
public:
    explicit CChannelTabs(QWidget* parent = nullptr);

    // The tab widget holding the pages (its current index is the channel shown).
    QTabWidget* Tabs() const { return m_tabs; }
    // Adds `page` (owned by the tab widget from now on) as the next channel, named `caption`.
    void AddChannel(QWidget* page, const QString& caption);
    // True while the list of captions stands in for the tab row.
    bool IsListShown() const;
    // Picks the channel `step` places from the current one, wrapping at the ends.
    void StepChannel(int step);

    // The pages' designed size at start; the smallest is much smaller, so that the window can
    // share a small screen with another.
    QSize sizeHint() const override { return {680, 440}; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the tab row or the list, whichever the captions need at the current width.
    void ChooseLayout();
    // Sizes the list to its widest entry (the captions carry unseen counts).
    void FitListWidth();

    QTabWidget* m_tabs;
    QListWidget* m_list;
};

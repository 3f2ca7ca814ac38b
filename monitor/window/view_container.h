#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include "monitor/window_logic/page_logic.h"
#include "utility/colour_scheme.h"

class CDialogListBox;
class QTabWidget;

// The pages of all channels (slot i = channel i), which one is shown, and the refresh pass
// that moves waiting lines into them, one page per tick. The page widgets belong to the tab
// widget; the container only refers to them. Window thread only.
class CViewContainer {
public:
    static constexpr int kMaxPages = 20;

    CViewContainer();
    virtual ~CViewContainer() = default;
    CViewContainer(const CViewContainer&) = delete;
    CViewContainer& operator=(const CViewContainer&) = delete;

    // The tab widget whose current tab SelectPage sets (may stay unset).
    void SetTabs(QTabWidget* tabs) { m_tabs = tabs; }
    // Stores `page` in the next slot, in the colour scheme of the others; false (not stored)
    // when all 20 are used.
    bool AddPage(CDialogListBox* page);
    // The merged page of every channel (not owned; nullptr: none): index GetCount(), after the
    // channels' pages, and the last page of each refresh pass.
    void SetMergedPage(CDialogListBox* page) { m_merged = page; }
    // The page of `index` (the merged page at GetCount()), or nullptr for an empty slot or an
    // index out of range.
    CDialogListBox* GetPage(int index) const;
    // The channels' pages (the merged page not counted).
    int GetCount() const { return m_count; }
    // Every page, the merged page included.
    int GetPageCount() const { return m_count + (m_merged != nullptr ? 1 : 0); }
    int GetCurrent() const { return m_current; }
    CDialogListBox* GetCurrentPage() const { return GetPage(m_current); }

    // Shows the page of `index` (its tab), hides the others.
    void SelectPage(int index);
    // One tick: one step of the refresh pass (flushes at most one page).
    void TickPages();
    // Called after a tick moved lines into a page: the page's index and the lines taken.
    using FlushObserver = std::function<void(int page, size_t taken)>;
    void SetFlushObserver(FlushObserver observer) { m_flush_observer = std::move(observer); }
    // Selects the last line of every page that has lines.
    void ScrollAllToEnd();
    // Shows every page's lines in the font `family` at `point_size` (see
    // CDialogListBox::SetLineFont); the owner of the settings calls it with their message font.
    void SetLineFont(const std::string& family, int point_size);
    // Paints every page, and the pages added later, in `scheme` (CDialogListBox::SetColourScheme).
    void SetColourScheme(UtilsLib::ColourScheme scheme);
    UtilsLib::ColourScheme GetColourScheme() const { return m_scheme; }

    bool GetAutoScroll() const { return m_auto_scroll; }
    void SetAutoScroll(bool on) { m_auto_scroll = on; }

    // The selected line of the shown page; "" when there is no page or no selection.
    std::string GetSelectedLine() const;

private:
    std::array<CDialogListBox*, kMaxPages> m_pages{};
    int m_count = 0;
    CDialogListBox* m_merged = nullptr;
    int m_current = 0;
    bool m_auto_scroll = true;
    UtilsLib::ColourScheme m_scheme = UtilsLib::ColourScheme::kLight;
    monitor::RefreshPass m_pass;
    QTabWidget* m_tabs = nullptr;
    FlushObserver m_flush_observer;
};

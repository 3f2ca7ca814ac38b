/*
 * Keeps the channels' pages in a fixed array filled from the front, with an optional merged page
 * addressed one past the last of them. Lookups go through GetPage, which gives nullptr for an
 * index without a page, so callers test the result. A timer tick asks the refresh pass for one
 * index, flushes that page and tells the observer how many lines moved.
 */
#include "monitor/window/view_container.h"

#include <QTabWidget>

#include "monitor/window/dialog_list_box.h"
#include "utility/process_util.h"

CViewContainer::CViewContainer() : m_pass(UtilsLib::GetTickCount()) {}

bool CViewContainer::AddPage(CDialogListBox* page) {
    if (m_count >= kMaxPages) return false;
    // A null page still takes a slot, so later pages keep their channel's index.
    m_pages[static_cast<size_t>(m_count++)] = page;
    if (page != nullptr) page->SetColourScheme(m_scheme);
    return true;
}

CDialogListBox* CViewContainer::GetPage(int index) const {
    // Tested before the range check, which would reject this index. With two channels, index 2 is
    // the merged page, or nullptr if none is set.
    if (index == m_count) return m_merged;
    if (index < 0 || index >= m_count) return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

void CViewContainer::SelectPage(int index) {
    // Stored unchecked; for an index without a page, GetCurrentPage() gives nullptr.
    m_current = index;
    if (m_tabs != nullptr && index >= 0 && index < m_tabs->count() &&
        m_tabs->currentIndex() != index) {
        m_tabs->setCurrentIndex(index);
    }
    // A page that was hidden while lines arrived has not scrolled to its selection yet.
    if (CDialogListBox* page = GetPage(index)) page->ScrollToSelection();
}

void CViewContainer::TickPages() {
    const int index = m_pass.Step(UtilsLib::GetTickCount(), GetPageCount());
    CDialogListBox* page = GetPage(index);
    if (page == nullptr) return;
    const size_t taken = page->FlushPending(m_auto_scroll);
    // A turn that moved nothing is not reported.
    if (taken > 0 && m_flush_observer) m_flush_observer(index, taken);
}

void CViewContainer::ScrollAllToEnd() {
    for (int i = 0; i < GetPageCount(); ++i) {
        if (CDialogListBox* page = GetPage(i)) page->SelectLast();
    }
}

void CViewContainer::SetLineFont(const std::string& family, int point_size) {
    for (int i = 0; i < GetPageCount(); ++i) {
        if (CDialogListBox* page = GetPage(i)) {
            page->SetLineFont(family, point_size);
        }
    }
}

void CViewContainer::SetColourScheme(UtilsLib::ColourScheme scheme) {
    m_scheme = scheme;
    for (int i = 0; i < m_count; ++i) {
        if (CDialogListBox* page = m_pages[static_cast<size_t>(i)]) page->SetColourScheme(scheme);
    }
}

std::string CViewContainer::GetSelectedLine() const {
    const CDialogListBox* page = GetCurrentPage();
    return page != nullptr ? page->GetSelectedLine() : std::string();
}

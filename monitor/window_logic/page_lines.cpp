#include "monitor/window_logic/page_lines.h"

#include <algorithm>
#include <iterator>

namespace monitor {

bool PageLines::Shows(const std::string& line) const {
    return m_filter->test(line) != m_filter->hide_matching;
}

std::optional<size_t> PageLines::RowOf(size_t held) const {
    if (!m_filter) return held < m_held.size() ? std::optional<size_t>(held) : std::nullopt;
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), held);
    if (it == m_rows.end() || *it != held) return std::nullopt;
    return static_cast<size_t>(it - m_rows.begin());
}

PageLines::Change PageLines::Append(FlushBatch batch,
                                    const std::function<void(const Change&)>& before_change) {
    // Which of the new lines show is worked out first, so that the change is known before
    // anything changes.
    const size_t base = batch.clear_first ? 0 : m_held.size();
    std::vector<uint32_t> new_rows;
    if (m_filter) {
        for (size_t i = 0; i < batch.lines.size(); ++i) {
            if (Shows(batch.lines[i])) new_rows.push_back(static_cast<uint32_t>(base + i));
        }
    }
    Change change;
    change.reset = batch.clear_first;
    change.first = change.reset ? 0 : RowCount();
    change.count = m_filter ? new_rows.size() : batch.lines.size();
    if (before_change) before_change(change);

    if (batch.clear_first) m_held_bytes = 0;
    for (const std::string& line : batch.lines) m_held_bytes += LineBytes(line);
    if (batch.clear_first) {
        // The page emptied itself: what was selected is gone with it.
        m_held = std::move(batch.lines);
        m_rows.clear();
        m_hidden_selected.clear();
        m_selected_rows.clear();
    } else {
        std::move(batch.lines.begin(), batch.lines.end(), std::back_inserter(m_held));
    }
    m_rows.insert(m_rows.end(), new_rows.begin(), new_rows.end());
    return change;
}

std::string PageLines::CopyRows(std::vector<size_t> rows) const {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const size_t count = RowCount();
    size_t bytes = 0;
    for (size_t row : rows) {
        if (row < count) bytes += Row(row).size() + 1;
    }
    std::string text;
    text.reserve(bytes);
    for (size_t row : rows) {
        if (row >= count) break;
        text += Row(row);
        text += '\n';
    }
    return text;
}

void PageLines::ClearRows() {
    if (!m_filter) {
        m_held.clear();
        m_held.shrink_to_fit();
        m_held_bytes = 0;
        m_hidden_selected.clear();
        m_selected_rows.clear();
        return;
    }
    // Keep the hidden lines; a remembered selection moves down by the rows removed before it.
    std::vector<std::string> kept;
    kept.reserve(m_held.size() - m_rows.size());
    size_t next_row = 0;
    for (size_t i = 0; i < m_held.size(); ++i) {
        if (next_row < m_rows.size() && m_rows[next_row] == i) {
            ++next_row;
            m_held_bytes -= LineBytes(m_held[i]);
            continue;
        }
        kept.push_back(std::move(m_held[i]));
    }
    for (size_t& held : m_hidden_selected) {
        held -= static_cast<size_t>(std::lower_bound(m_rows.begin(), m_rows.end(), held) -
                                    m_rows.begin());
    }
    m_held = std::move(kept);
    m_rows.clear();
    m_selected_rows.clear();
}

std::vector<size_t> PageLines::SetFilter(std::optional<Filter> filter,
                                         const std::vector<size_t>& selected) {
    // A selection changed since the last call replaces what was remembered.
    std::vector<size_t> wanted;
    if (selected == m_selected_rows) wanted = m_hidden_selected;
    for (size_t row : selected) {
        if (row < RowCount()) wanted.push_back(HeldIndex(row));
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    m_filter = std::move(filter);
    if (m_filter && !m_filter->test) m_filter.reset();
    m_rows.clear();
    if (m_filter) {
        for (size_t i = 0; i < m_held.size(); ++i) {
            if (Shows(m_held[i])) m_rows.push_back(static_cast<uint32_t>(i));
        }
    }
    m_rows.shrink_to_fit();

    std::vector<size_t> rows;
    m_hidden_selected.clear();
    for (size_t held : wanted) {
        if (const auto row = RowOf(held)) {
            rows.push_back(*row);
        } else {
            m_hidden_selected.push_back(held);
        }
    }
    m_selected_rows = rows;
    return rows;
}

}  // namespace monitor

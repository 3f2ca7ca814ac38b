/*
 * Holds a page's lines and decides which of them are shown as rows. Without a filter, row and held
 * index are the same; with one, m_rows lists the held indexes of the shown lines in ascending
 * order. A FilterWorker tests copies of the lines, and its results are matched to them by position
 * alone, starting at m_tested, the number of held lines whose results are in. Whatever adds,
 * removes or refilters lines must therefore keep m_held, m_rows, m_tested and the worker in step.
 */
#include "monitor/window_logic/page_lines.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace monitor {

void PageLines::SubmitFrom(size_t first) {
    if (first >= m_held.size()) return;
    // Copies: the held lines stay where search and copy find them.
    m_worker->Submit(std::vector<std::string>(m_held.begin() + static_cast<std::ptrdiff_t>(first),
                                              m_held.end()));
}

// A wait of 0 or more allows one Collect, so the results may cover only part of the lines. A
// negative wait repeats until Collect returns no more than 0, which relies on it adding to the
// same vector each time.
std::vector<bool> PageLines::CollectResults() {
    std::vector<bool> results;
    if (m_wait_ms >= 0) {
        m_worker->Collect(results, m_wait_ms);
    } else {
        while (m_worker->Collect(results, 1000) > 0) {
        }
    }
    return results;
}

std::optional<size_t> PageLines::RowOf(size_t held) const {
    if (!m_filter) return held < m_held.size() ? std::optional<size_t>(held) : std::nullopt;
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), held);
    if (it == m_rows.end() || *it != held) return std::nullopt;
    return static_cast<size_t>(it - m_rows.begin());
}

PageLines::Change PageLines::Append(FlushBatch batch,
                                    const std::function<void(const Change&)>& before_change) {
    Change change;
    change.reset = batch.clear_first;
    if (!m_filter) {
        // Worked out before the lines change: with 100 held and 3 arriving, the change starts at
        // row 100 and counts 3.
        change.first = change.reset ? 0 : m_held.size();
        change.count = batch.lines.size();
        if (before_change) before_change(change);
    } else if (change.reset && before_change) {
        before_change(change);
    }

    const size_t first_new = batch.clear_first ? 0 : m_held.size();
    if (batch.clear_first) m_held_bytes = 0;
    // Measured before the lines are moved out of the batch, after which their lengths can no
    // longer be relied on.
    for (const std::string& line : batch.lines) m_held_bytes += LineBytes(line);
    if (batch.clear_first) {
        // The page emptied itself: what was selected is gone with it, and so are the lines
        // the filter had still to test.
        m_held = std::move(batch.lines);
        m_channels = std::move(batch.channels);
        m_rows.clear();
        m_hidden_selected.clear();
        m_selected_rows.clear();
        m_tested = 0;
        // Results of the old lines must not be left over, or they would be read as those of the
        // new lines at the same positions.
        if (m_filter) m_worker->Restart(m_filter->test);
    } else {
        std::move(batch.lines.begin(), batch.lines.end(), std::back_inserter(m_held));
        m_channels.insert(m_channels.end(), batch.channels.begin(), batch.channels.end());
    }
    if (!m_filter) return change;
    SubmitFrom(first_new);
    if (!change.reset) return CatchUp(before_change);
    // A reset announces no rows: they are all new.
    CatchUp();
    change.count = m_rows.size();
    return change;
}

PageLines::Change PageLines::CatchUp(const std::function<void(const Change&)>& before_change) {
    Change change;
    change.first = RowCount();
    // With nothing left to test, the change has a count of 0 and before_change is not called.
    if (!m_filter || m_tested == m_held.size()) return change;
    const std::vector<bool> results = CollectResults();
    std::vector<uint32_t> new_rows;
    for (size_t i = 0; i < results.size() && m_tested + i < m_held.size(); ++i) {
        // A line is shown when its result differs from hide_matching: a match is shown if that is
        // false and hidden if it is true.
        if (results[i] != m_filter->hide_matching) {
            new_rows.push_back(static_cast<uint32_t>(m_tested + i));
        }
    }
    change.count = new_rows.size();
    // The caller hears of the new rows while RowCount still gives the old number; only then are
    // they added.
    if (before_change) before_change(change);
    m_rows.insert(m_rows.end(), new_rows.begin(), new_rows.end());
    m_tested = std::min(m_held.size(), m_tested + results.size());
    return change;
}

std::string PageLines::CopyRows(std::vector<size_t> rows) const {
    // Order and duplicates in the request do not matter: {3, 1, 3} copies rows 1 and 3 once each.
    // The sorting also lets the second loop stop at the first row out of range.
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
        m_channels.clear();
        m_channels.shrink_to_fit();
        m_held_bytes = 0;
        m_hidden_selected.clear();
        m_selected_rows.clear();
        return;
    }
    // Keep the hidden lines; a remembered selection moves down by the rows removed before it.
    std::vector<std::string> kept;
    kept.reserve(m_held.size() - m_rows.size());
    size_t kept_channels = 0;
    size_t next_row = 0;
    for (size_t i = 0; i < m_held.size(); ++i) {
        if (next_row < m_rows.size() && m_rows[next_row] == i) {
            ++next_row;
            m_held_bytes -= LineBytes(m_held[i]);
            continue;
        }
        kept.push_back(std::move(m_held[i]));
        // Channels are packed in place; the write position never passes the read position, so no
        // unread entry is overwritten.
        if (!m_channels.empty()) m_channels[kept_channels++] = m_channels[i];
    }
    if (!m_channels.empty()) m_channels.resize(kept_channels);
    for (size_t& held : m_hidden_selected) {
        held -= static_cast<size_t>(std::lower_bound(m_rows.begin(), m_rows.end(), held) -
                                    m_rows.begin());
    }
    // The untested lines stay at the end, where the filter's results will find them.
    m_tested -= m_rows.size();
    m_held = std::move(kept);
    m_rows.clear();
    m_selected_rows.clear();
}

std::vector<size_t> PageLines::SetFilter(std::optional<Filter> filter,
                                         const std::vector<size_t>& selected) {
    // A selection changed since the last call replaces what was remembered.
    std::vector<size_t> wanted;
    // An unchanged selection brings back the lines the previous filter hid. The comparison heeds
    // order, so a caller has to pass the rows as they were returned, ascending.
    if (selected == m_selected_rows) wanted = m_hidden_selected;
    for (size_t row : selected) {
        // Rows are turned into held indexes while the old filter is in force, since the row
        // numbers lose their meaning once it is replaced.
        if (row < RowCount()) wanted.push_back(HeldIndex(row));
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    m_filter = std::move(filter);
    // A filter without a test counts as no filter, so the code below can rely on the test being
    // there.
    if (m_filter && !m_filter->test) m_filter.reset();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_tested = 0;
    if (m_filter) {
        if (!m_worker) m_worker = std::make_unique<FilterWorker>();
        m_worker->Restart(m_filter->test);
        SubmitFrom(0);
        // The user just set the filter: worth a longer wait than a turn of the page.
        const int turn_wait = m_wait_ms;
        // A negative wait is left alone, as it already means waiting for all results.
        if (m_wait_ms >= 0) m_wait_ms = std::max(m_wait_ms, kSetFilterWaitMs);
        CatchUp();
        m_wait_ms = turn_wait;
    } else {
        m_worker.reset();  // the thread ends after the line it tests
    }

    std::vector<size_t> rows;
    m_hidden_selected.clear();
    for (size_t held : wanted) {
        // A line without a row, hidden or still untested, is remembered for the next call instead
        // of being dropped from the selection.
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

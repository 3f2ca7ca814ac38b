#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/window_logic/filter_worker.h"
#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/page_logic.h"

namespace monitor {

// The lines a page holds and the rows it shows of them. Without a filter every held line is a
// row; with one, only the lines the filter lets through, in order. The held lines follow the
// page's own rules (batches from TakeFlushBatch, at most kListClearAbove + 1 lines and
// kPageByteLimit bytes), filter or
// not, so that clearing the filter shows every line the page would have shown without it.
// Search, the time scheme and Clear work on the rows. Window thread only.
//
// The filter tests lines on a thread of its own (FilterWorker), so that a filter that is slow
// on some lines never holds up the window thread: a change waits for the results only as
// long as SetFilterWait allows, and the lines not tested by then become rows (or stay hidden)
// in a later CatchUp or Append, in order. Untested() says how many are still to come.
class PageLines {
public:
    // A filter: the rows are the held lines that `test` matches, or with `hide_matching` the
    // held lines that it does not match.
    struct Filter {
        LineTest test;
        bool hide_matching = false;
    };

    // What a change did to the rows, for the list model: rows [first, first + count) were
    // appended, or with `reset` the rows are all new.
    struct Change {
        bool reset = false;
        size_t first = 0;
        size_t count = 0;
    };

    // Lines held, oldest first.
    const std::vector<std::string>& Held() const { return m_held; }
    // The memory the held lines count for, the sum of their LineBytes.
    size_t HeldBytes() const { return m_held_bytes; }
    // The rows shown.
    size_t RowCount() const { return m_filter ? m_rows.size() : m_held.size(); }
    // The line of `row` (< RowCount()).
    const std::string& Row(size_t row) const { return m_held[HeldIndex(row)]; }
    // The held line that `row` shows.
    size_t HeldIndex(size_t row) const { return m_filter ? m_rows[row] : row; }
    bool HasFilter() const { return m_filter.has_value(); }
    // The merged page: the channel whose line `row` shows (batches with channels), else -1.
    int ChannelOfRow(size_t row) const {
        return m_channels.empty() ? -1 : m_channels[HeldIndex(row)];
    }

    // The text a copy of `rows` puts on the clipboard: the line of each row in the order of the
    // page (whatever the order of `rows`), each followed by LF, with no other change. Rows that
    // do not exist (any more) and repeats are left out.
    std::string CopyRows(std::vector<size_t> rows) const;

    // Appends a batch taken by TakeFlushBatch(pending, Held().size(), HeldBytes()) (emptying the
    // page first when it says so) and tests the new lines against the filter. `before_change`, when
    // given, is called with the change once it is known but before any row changes (a list
    // model announces its rows then).
    Change Append(FlushBatch batch, const std::function<void(const Change&)>& before_change = {});
    // Takes the filter's results that have come since the last change (waiting for them as
    // SetFilterWait allows) and appends the rows they show; `before_change` as in Append.
    Change CatchUp(const std::function<void(const Change&)>& before_change = {});
    // Held lines whose filter result has not come yet (0 without a filter).
    size_t Untested() const { return m_filter ? m_held.size() - m_tested : 0; }
    // How long a change waits for the filter's results, in milliseconds; -1 (the default)
    // waits until every line is tested. SetFilter waits at least kSetFilterWaitMs.
    static constexpr int kSetFilterWaitMs = 50;
    void SetFilterWait(int wait_ms) { m_wait_ms = wait_ms; }
    // Removes the lines shown as rows (all lines without a filter); hidden lines and lines
    // not tested yet stay held.
    void ClearRows();

    // Sets the filter, or removes it with nullopt, and returns the rows to select afterwards.
    // `selected` are the rows selected before (ascending). Selected lines that the new filter
    // hides are remembered and selected again when a later filter shows them, as long as the
    // page still holds them and the selection was not changed in between (`selected` equals
    // the rows the previous call returned); so removing a filter brings the selection back as
    // it was, and a line the user picked meanwhile replaces it. Lines not tested within the
    // wait are not selected again.
    std::vector<size_t> SetFilter(std::optional<Filter> filter,
                                  const std::vector<size_t>& selected);

private:
    // Hands the held lines from `first` on to the filter's thread.
    void SubmitFrom(size_t first);
    // Waits for the filter's results as allowed and returns them, in order.
    std::vector<bool> CollectResults();
    // The row that shows held line `held`, or nullopt when it is hidden.
    std::optional<size_t> RowOf(size_t held) const;

    std::vector<std::string> m_held;
    std::vector<uint8_t> m_channels;  // the merged page: the channel of each held line
    size_t m_held_bytes = 0;
    std::optional<Filter> m_filter;
    std::unique_ptr<FilterWorker> m_worker;  // with a filter: tests the held lines from m_tested
    size_t m_tested = 0;                     // with a filter: held lines tested, a prefix
    int m_wait_ms = -1;
    std::vector<uint32_t> m_rows;           // with a filter: the held indices shown, ascending
    std::vector<size_t> m_hidden_selected;  // held indices of selected lines a filter hides
    std::vector<size_t> m_selected_rows;    // the rows the last SetFilter returned
};

}  // namespace monitor

#include "storage/log_file.h"

// How a batch reaches the file. A batch takes lines from the head of the pending buffer in
// short lock holds, appends each line and CR LF to one buffer until the byte budget is reached
// (always at least one line; the lines of a chunk beyond the budget go back to the head), and
// writes the buffer with one open, one write loop and one close (O_APPEND, so another writer
// of the same file - a channel sharing folder and prefix - never interleaves inside a batch).
// The file is not kept open between batches: retention or a user may delete the current file,
// and the next batch must create it again. The path is chosen afresh for each batch, so the
// split size is looked at before every batch and the hand-off follows the batch that left a
// file.
//
// A write can fail or stop short (folder blocked, disk full, file size limit, something other
// than a regular file at the path). Nothing of such a batch is lost or written twice, and the
// file holds whole lines only: the head of a line that a short write cut is taken back out of
// the file, and from the byte count that stayed, the lines that did not land go back to the
// head of the pending buffer. (Only where the cut cannot be taken back, the rest of that line
// is kept as the carry, to be written to the same file before anything else.) The caller's
// thread never waits here; the next pass of the schedule tries again.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "storage/archiver_handoff.h"
#include "storage/retention.h"
#include "utility/file_util.h"
#include "utility/string_util.h"
#include "utility/unique_fd.h"

namespace {

using UtilsLib::CStringUtil;

// The write error of a path that exists but is no regular file (a link, a FIFO, a device).
constexpr int kNotRegularFile = -1;

// How many lines a Flush() may take beyond those pending when it started.
constexpr size_t kChunkLines = 16384;
// Lines taken from the pending buffer per lock hold (a short hold: the receive thread only
// appends when the lock is free).
constexpr size_t kTakeLines = 1024;

// Opens the log file at `path` for appending, creating it (and its missing folders) when it is
// not there. Only a regular file is written: a link planted at the path is not followed (it
// could name any file the monitor may write), and O_NONBLOCK keeps a FIFO without a reader
// from holding the thread in open(); a FIFO with one, a device or a socket is refused after
// the open. `fd` stays invalid on any failure, and `error` then tells why (an errno value, or
// kNotRegularFile).
void OpenForAppend(const std::string& path, UtilsLib::UniqueFd& fd, int& error) {
    UtilsLib::EnsureFolderOf(path);
    fd.Reset(::open(path.c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd.Valid()) {
        error = errno;
        // A link (ELOOP with O_NOFOLLOW) or a FIFO without a reader (ENXIO): say what is there.
        struct stat st;
        if ((error == ELOOP || error == ENXIO) && ::lstat(path.c_str(), &st) == 0 &&
            !S_ISREG(st.st_mode)) {
            error = kNotRegularFile;
        }
        return;
    }
    // Writes to a regular file never wait anyway; the flag only mattered for the open.
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        error = errno;
        fd.Reset();
    } else if (!S_ISREG(st.st_mode)) {
        error = kNotRegularFile;
        fd.Reset();
    } else if (::fcntl(fd.Get(), F_SETFL, O_APPEND) != 0) {
        error = errno;
        fd.Reset();
    }
}

// Writes `bytes` at the end of `fd`; returns how many landed (fewer on a failure or short
// write: disk full, file size limit; `error` then holds the errno value).
size_t WriteLoop(int fd, std::string_view bytes, int& error) {
    size_t landed = 0;
    if (!UtilsLib::WriteAll(fd, bytes.data(), bytes.size(), &landed)) error = errno;
    return landed;
}

// Appends `bytes` to the log file at `path` as they are. Returns how many bytes landed.
size_t AppendBytes(const std::string& path, std::string_view bytes, int& error) {
    UtilsLib::UniqueFd fd;
    OpenForAppend(path, fd, error);
    return fd.Valid() ? WriteLoop(fd.Get(), bytes, error) : 0;
}

// Appends the whole lines of `text` (`ends`: the offset after the CR LF of each line, in
// order) to the log file at `path`. When the write stops short, the head of the line it cut
// is taken back out of the file, so that the file holds whole lines only. Returns how many
// bytes of `text` are in the file afterwards: all, or the whole lines that landed; more than
// that only when the cut could not be taken back (then the file ends in the head of that
// line, and the caller completes it before anything else).
size_t AppendLines(const std::string& path, std::string_view text, const std::vector<size_t>& ends,
                   int& error) {
    UtilsLib::UniqueFd fd;
    OpenForAppend(path, fd, error);
    if (!fd.Valid()) return 0;
    const size_t landed = WriteLoop(fd.Get(), text, error);
    if (landed == text.size()) return landed;
    // The end of the last line that landed whole.
    const auto after = std::upper_bound(ends.begin(), ends.end(), landed);
    const size_t whole = after == ends.begin() ? 0 : *(after - 1);
    if (whole == landed) return landed;
    // The batch's bytes are the last ones of the file (this thread is its only writer).
    struct stat now;
    if (::fstat(fd.Get(), &now) == 0 && now.st_size >= static_cast<off_t>(landed - whole) &&
        ::ftruncate(fd.Get(), now.st_size - static_cast<off_t>(landed - whole)) == 0) {
        return whole;
    }
    return landed;
}

int NextIndex(int index) { return index < INT_MAX ? index + 1 : index; }

}  // namespace

CLogFile::CLogFile(std::string folder, std::string prefix, int split, int keep_days,
                   const LogClock& clock)
    : m_folder(std::move(folder)),
      m_prefix(std::move(prefix)),
      m_split(split),
      m_keep_days(keep_days),
      m_clock(clock) {
    m_current_date = m_clock.DateText();
    if (m_split != 1) {
        m_current_path = BuildPath(m_current_date, 0, ".log");
        return;
    }
    // Go on with the highest part of today, unless an archive shows that a later part was
    // already finished and packed; a part already over the limit is followed by the next.
    const int log_index = HighestIndex(m_current_date, ".log");
    const int zip_index = HighestIndex(m_current_date, ".zip");
    int index = zip_index > log_index ? NextIndex(zip_index) : log_index;
    if (index < 1) index = 1;
    uint64_t size = 0;
    if (UtilsLib::GetFileSize(BuildPath(m_current_date, index, ".log"), size) &&
        size > LOG_SPLIT_SIZE) {
        index = NextIndex(index);
    }
    m_split_index = index;
    m_current_path = BuildPath(m_current_date, index, ".log");
}

CLogFile::~CLogFile() = default;

std::string CLogFile::BuildPath(const std::string& date, int index, const char* extension) const {
    std::string path = UtilsLib::AddBackslash(m_folder) + m_prefix + date;
    if (m_split == 1) path += CStringUtil::Format("-%03d", index);
    return path + extension;
}

// The highest split index among the files of `date` with `extension`: the number after
// prefix, date and hyphen, read like atol (0 when none). The prefix is compared literally, so
// a prefix with "*" or "?" cannot pick up another channel's files.
int CLogFile::HighestIndex(const std::string& date, const char* extension) const {
    const std::string ext = extension;
    std::vector<std::string> names;
    UtilsLib::ListFilesIn(m_folder, "*" + ext, names);
    const std::string head = m_prefix + date + "-";
    int highest = 0;
    for (const std::string& name : names) {
        if (name.size() < head.size() + ext.size() || !name.starts_with(head) ||
            !name.ends_with(ext)) {
            continue;
        }
        const std::string_view number =
            std::string_view(name).substr(head.size(), name.size() - head.size() - ext.size());
        highest = std::max(highest, CStringUtil::StringToInt(number));
    }
    return highest;
}

std::string CLogFile::GetCurrentPath() {
    const std::string date = m_clock.DateText();
    if (date != m_current_date) {
        m_current_date = date;
        m_split_index = 1;
    }
    if (m_split != 1) return BuildPath(date, 0, ".log");
    std::string path = BuildPath(date, m_split_index, ".log");
    uint64_t size = 0;
    if (UtilsLib::GetFileSize(path, size) && size > LOG_SPLIT_SIZE && m_split_index < INT_MAX) {
        ++m_split_index;
        path = BuildPath(date, m_split_index, ".log");
    }
    return path;
}

void CLogFile::SetArchiveLeftFiles(bool archive) {
    m_hand_off = archive ? HandOff(StartArchiver) : HandOff();
}

std::string CLogFile::GetFolder() const { return UtilsLib::RemoveBackslashes(m_folder); }

bool CLogFile::HasUnwritten() const { return !m_carry.empty() || m_pending.GetCount() > 0; }

std::string CLogFile::GetWriteError() const {
    if (m_write_error == 0) return "";
    if (m_write_error == kNotRegularFile) return "not a regular file";
    char buffer[256];
    // The GNU strerror_r: returns the text, which may or may not be in `buffer`.
    return ::strerror_r(m_write_error, buffer, sizeof buffer);
}

bool CLogFile::WriteCarry() {
    m_write_error = 0;
    const size_t landed = AppendBytes(m_carry_path, m_carry, m_write_error);
    m_bytes_written += landed;
    m_carry.erase(0, landed);
    return m_carry.empty();
}

size_t CLogFile::WriteBatch(size_t max_bytes, size_t max_lines, bool& landed_all) {
    landed_all = true;
    m_backlogged = false;
    std::string text;
    std::vector<size_t> ends;  // offset after the CR LF of each line
    std::vector<std::string> chunk;
    while (true) {
        if (ends.size() >= max_lines) {
            m_backlogged = m_pending.GetCount() > 0;
            break;
        }
        if (!ends.empty() && text.size() + 2 > max_bytes) {  // not even an empty line fits
            m_backlogged = m_pending.GetCount() > 0;
            break;
        }
        chunk.clear();
        const size_t n = m_pending.TakeUpTo(std::min(kTakeLines, max_lines - ends.size()), chunk);
        if (n == 0) break;
        if (text.empty()) {
            size_t bytes = 0;
            for (const std::string& line : chunk) bytes += line.size() + 2;
            const size_t waiting = m_pending.GetCount();
            text.reserve(std::min(bytes + bytes / n * std::min(waiting, max_lines), max_bytes));
        }
        size_t used = 0;
        for (; used < n; ++used) {
            const std::string& line = chunk[used];
            if (!ends.empty() && text.size() + line.size() + 2 > max_bytes) break;
            text += line;
            text += "\r\n";
            ends.push_back(text.size());
        }
        if (used < n) {
            // Over the budget: the rest of the chunk waits, ahead of everything appended since.
            std::vector<std::string> rest(std::make_move_iterator(chunk.begin() + used),
                                          std::make_move_iterator(chunk.end()));
            m_pending.PutBackFirst(rest);
            m_backlogged = true;
            break;
        }
    }
    if (ends.empty()) return 0;

    const std::string path = GetCurrentPath();
    m_write_error = 0;
    const size_t landed = AppendLines(path, text, ends, m_write_error);
    m_bytes_written += landed;
    if (landed < text.size()) {
        landed_all = false;
        m_backlogged = false;
        // First line that did not land completely.
        size_t k = std::upper_bound(ends.begin(), ends.end(), landed) - ends.begin();
        const size_t start = k == 0 ? 0 : ends[k - 1];
        if (landed > start) {
            m_carry.assign(text, landed, ends[k] - landed);
            m_carry_path = path;
            ++k;
        }
        std::vector<std::string> back;
        back.reserve(ends.size() - k);
        for (size_t i = k; i < ends.size(); ++i) {
            const size_t begin = i == 0 ? 0 : ends[i - 1];
            back.emplace_back(text, begin, ends[i] - 2 - begin);
        }
        m_pending.PutBackFirst(back);
    }
    if (path != m_current_path) {
        if (m_hand_off) m_hand_off(m_current_path);
        m_current_path = path;
    }
    return ends.size();
}

int CLogFile::Flush() {
    m_backlogged = false;
    const size_t initial = m_pending.GetCount();
    if (initial == 0 && m_carry.empty()) return 0;
    // The rest of a cut line comes first; nothing may overtake it.
    if (!m_carry.empty() && !WriteCarry()) return 1;
    if (initial == 0) return 1;

    // Lines appended meanwhile join in, but only one chunk more than were pending at the
    // start, so that producers faster than the disk cannot hold this thread for ever.
    size_t left = initial + kChunkLines;
    while (left > 0) {
        bool landed = false;
        const size_t taken = WriteBatch(LOG_BATCH_BYTES, left, landed);
        if (taken == 0 || !landed) break;
        left -= taken;
    }
    m_backlogged = false;
    return 1;
}

int CLogFile::Flush(size_t max_bytes, size_t max_lines) {
    m_backlogged = false;
    if (m_pending.GetCount() == 0 && m_carry.empty()) return 0;
    size_t budget = max_bytes;
    if (!m_carry.empty()) {
        const size_t carry = m_carry.size();
        if (!WriteCarry()) return 1;
        if (carry >= budget) {
            m_backlogged = m_pending.GetCount() > 0;
            return 1;
        }
        budget -= carry;
    }
    bool landed = false;
    WriteBatch(budget, std::max<size_t>(max_lines, 1), landed);
    return 1;
}

int CLogFile::DeleteExpired() {
    if (m_keep_days <= 0) return 0;
    return DeleteExpiredFiles(m_folder, ".log", m_keep_days, m_clock) +
           DeleteExpiredFiles(m_folder, ".zip", m_keep_days, m_clock);
}

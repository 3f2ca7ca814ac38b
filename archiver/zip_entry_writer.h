#pragma once

#include <functional>

#include "archiver/zip_writer.h"

// The writer loop: takes the compressed entries from the deflate pipeline strictly in list
// order and appends them to the archive file with their headers, then the central directory.
// The calling thread is the only one that touches the archive file.
namespace zipwriter {

// Writes the entries into the open temporary file `fd`. kWritten when the file is complete
// and flushed to disk (still under its temporary name); otherwise the file is to be discarded.
// Reports progress to `progress` when given and stops with kCancelled when it asks to.
ZipResult WriteEntries(const ZipEntryList& entries, int fd, CZipProgress* progress,
                       const ZipWriteOptions& options);

// Calls `call` unless it is empty.
inline void Notify(const std::function<void()>& call) {
    if (call) call();
}

// Whether an observer is given and asks the writer to stop.
inline bool Cancelled(const CZipProgress* progress) {
    return progress && progress->cancel.load() == 1;
}

}  // namespace zipwriter

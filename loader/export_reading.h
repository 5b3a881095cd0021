#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "conversion/line_list.h"

namespace quorvel {

// How far a read has come, and whether the reader wants it stopped. Shared
// between the thread that reads and the one that watches.
struct ReadWatch {
    std::atomic<std::uint64_t> bytesRead{0};
    std::atomic<std::uint64_t> size{0};  // the file's size; 0 while unknown (a pipe)
    std::atomic<bool> cancel{false};
};

// Thrown by LoadExportLinesWatched when the watch asked it to stop.
struct ReadCancelled {};

// LoadExportLines(path), read by parts so that it can be watched and
// stopped: after each part `watch` says how far it has come and `moved()`
// is called (on the reading thread). A line longer than kMaxLineBytes is
// refused ("Line N is longer than 1 MB") in a regular file as in a stream,
// as the streamed reader refuses it; rich text, which the streamed reader
// reads whole, is let through. Throws as LoadExportLines does, and
// ReadCancelled once watch.cancel is set.
LineList LoadExportLinesWatched(const std::string& path, ReadWatch& watch, const std::function<void()>& moved = {});

// An export read on a thread of its own: LoadExportLinesWatched, with the
// progress and the end told to `changed`, which runs on that thread (a
// window posts it on to its own). Destroying it stops the read and waits.
class ExportReading {
public:
    ExportReading(std::string path, std::function<void()> changed);
    ~ExportReading();
    ExportReading(const ExportReading&) = delete;
    ExportReading& operator=(const ExportReading&) = delete;

    // Asks the read to stop at its next part; Cancelled() once it has.
    void Cancel() { watch_.cancel = true; }

    bool Finished() const { return finished_.load(); }
    bool Cancelled() const;
    std::uint64_t BytesRead() const { return watch_.bytesRead.load(); }
    std::uint64_t Size() const { return watch_.size.load(); }

    // Once Finished(): the lines, handed over once (a second call gives an
    // empty list); rethrows the read's failure (Error with its place, or
    // out of memory) and ReadCancelled for a cancelled read.
    LineList TakeLines();

private:
    ReadWatch watch_;
    std::function<void()> changed_;
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::optional<LineList> lines_;
    std::exception_ptr failure_;
    bool cancelled_ = false;
    std::thread thread_;
};

}  // namespace quorvel

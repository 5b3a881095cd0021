#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/interrupt_cleanup.h"

namespace quorvel {

// A file replaced as a whole or not at all, written piece by piece: the
// bytes go to a fresh hidden file beside it, which Commit() renames over it
// once they are all there. Destroyed without Commit() (a failure, an
// exception), the fresh file is removed and the old file is left as it was;
// an interrupt removes it too, and an interrupted run puts no file in
// place (see interrupt_cleanup.h).
//
// The fresh file is made with the final permissions from the start: those
// of the file it replaces, or 0666 less the umask for a new one. A symbolic
// link is followed, so the file it names is replaced. A device or pipe
// (/dev/null, /dev/stdout) cannot be renamed over; it is written in place.
//
// Every failure throws Error("Cannot create file <path>") carrying the
// system's reason, <path> as given; but once the rename has put the new
// file in place, a folder that cannot be synced throws Error("<path>: the
// table was written, but the folder could not be synced").
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::string_view bytes);
    // Puts the file in place. Nothing may be written after it.
    void Commit();

private:
    [[noreturn]] void Fail(int errorNumber) const;
    [[noreturn]] void FailFolderSync(int errorNumber) const;
    void Close();

    std::string path_;       // as given, for the message
    std::string target_;     // what the rename replaces
    std::string temporary_;  // empty when writing in place
    int fd_ = -1;
    bool replacing_ = false;  // a file stands at the target
    bool committed_ = false;
    std::optional<InterruptCleanup> cleanup_;  // while the fresh file exists
};

}  // namespace quorvel

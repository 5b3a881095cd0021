#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
class AtomicFile;
std::vector<std::exception_ptr> CommitTogether(const std::vector<AtomicFile*>& files);

class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::string_view bytes);
    // Puts the file in place. Nothing may be written after it.
    void Commit();

    // Commit() in steps, for CommitTogether(): the bytes synced, then the
    // file closed and renamed into place, then its folder synced (which
    // many files of one folder need only once).
    void SyncBytes();
    void PutInPlace();
    void SyncFolder() const;
    // PutInPlace inside RunUninterrupted's step (interrupt_cleanup.h), so
    // that several files and what else the step does land together: all
    // in place or, after an interrupt, none. The file must not be
    // destroyed within the step.
    void PutInPlaceInStep();
    // The bytes synced and the descriptor closed, the fresh file kept (and
    // removed on an interrupt) until it is put in place: a run can hold
    // many written files for one step at its end without a descriptor each.
    // Nothing may be written after it.
    void SyncAndClose();
    // Empties the fresh file, to write it anew.
    void Restart();
    // The descriptor while the file is open; -1 after PutInPlace().
    int fd() const noexcept { return fd_; }
    // False for a device or pipe written in place: no rename, no sync.
    bool renames() const noexcept { return !temporary_.empty(); }
    // The folder the rename changes ("" for the current one).
    std::string Folder() const;
    // Gives up: the fresh file is removed now, as the destructor would.
    void Abandon();

private:
    friend std::vector<std::exception_ptr> CommitTogether(const std::vector<AtomicFile*>& files);
    [[noreturn]] void Fail(int errorNumber) const;
    [[noreturn]] void FailFolderSync(int errorNumber) const;
    void Close();
    void Rename(bool inStep);

    std::string path_;       // as given, for the message
    std::string target_;     // what the rename replaces
    std::string temporary_;  // empty when writing in place
    int fd_ = -1;
    bool replacing_ = false;  // a file stands at the target
    bool committed_ = false;
    std::optional<InterruptCleanup> cleanup_;  // while the fresh file exists
};

// Puts many written files in place for the price of a few syncs: one
// syncfs() for each file system they are on, then each file asked whether
// its bytes were written (sync_file_range(), which finds them written and
// reports a write the disk failed), then the renames, then one fsync() for
// each folder. No file is
// renamed before every file is synced, so a failure there leaves every
// target as it was: then each file gets the failure. A rename or a
// folder's sync that fails concerns its own file or folder.
// Returns, for each file, what became of it: null when it is in place
// (committed), else the failure (Commit()'s errors); every file not put in
// place has had its temporary file removed when this returns.
std::vector<std::exception_ptr> CommitTogether(const std::vector<AtomicFile*>& files);

}  // namespace quorvel

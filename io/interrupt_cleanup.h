#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

namespace quorvel {

// A run interrupted by SIGINT, SIGTERM or SIGHUP leaves no temporary file
// behind, however many threads write. Those signals are blocked in every
// thread, and one thread of their own waits for them: it marks the run
// interrupted, removes every temporary file registered, and then lets the
// signal end the process as it would have without any of this. Making a
// temporary file and registering it are one step under the same lock, so no
// file can be made after that thread's pass and escape it; and a file is
// put in place only under that lock, while no interrupt is on its way, so
// an interrupted run leaves every output as it was.
//
// Call once, before any other thread of ours starts (they inherit the
// blocked signals). A thread a library started while it was loaded (the
// linear algebra's workers) does not block them; a signal it receives is
// handed on to the waiting thread. A signal the caller's shell ignores
// (nohup, a background job's SIGINT) stays ignored.
void InstallInterruptCleanup();

// Runs `step` (a change to a file that must be made whole or not at all,
// such as an append and its undo) so that an interrupt ends the process
// only before it starts or after it is done: when one is on its way,
// `step` is not run and this never returns.
void RunUninterrupted(const std::function<void()>& step);

// A temporary file, made and registered for removal on an interrupt in one
// step; released (not removed) when this is destroyed.
class InterruptCleanup {
public:
    // Makes the file: open(path, flags, mode). fd() is the descriptor, or
    // -1 with the reason in error(). A run already interrupted makes no file
    // and never returns here: the process is about to end.
    InterruptCleanup(std::string path, int flags, mode_t mode);
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

    int fd() const noexcept { return fd_; }
    int error() const noexcept { return error_; }

    // Renames the file to `target` unless an interrupt is on its way (then
    // it removes the file and never returns). Returns 0, or the reason the
    // rename failed.
    int RenameTo(const std::string& target);
    // RenameTo inside RunUninterrupted's step, whose lock already keeps an
    // interrupt out: several files put in place there land together.
    int RenameToInStep(const std::string& target);

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool registered_ = false;
};

}  // namespace quorvel

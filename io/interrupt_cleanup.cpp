#include "io/interrupt_cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace quorvel {
namespace {

// Held while a temporary file is made and registered, while one is put in
// place, and by the waiting thread from the interrupt to the end.
std::mutex gMutex;
std::multiset<std::string> gRegistered;  // under gMutex
sigset_t gSignals;                       // those waited for; set before any thread starts
std::atomic<bool> gInterrupted{false};
pthread_t gWaiter;                       // the thread in WaitForInterrupt

// A signal sigwait() has not taken yet is pending in every thread that
// blocks it; one it has taken has set gInterrupted.
bool InterruptOnItsWay() {
    if (gInterrupted.load()) return true;
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        if (::sigismember(&gSignals, signal) == 1 && ::sigismember(&pending, signal) == 1) return true;
    return false;
}

// For a thread that finds the run interrupted: the waiting thread ends the
// process, which this thread must not outrun with a message or a file. The
// lock goes back first, for that thread to take.
[[noreturn]] void AwaitTheEnd(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    for (;;) ::pause();
}

void WaitForInterrupt() {
    int signal = 0;
    while (::sigwait(&gSignals, &signal) != 0) {
    }
    gInterrupted.store(true);
    // Taking the lock waits for a thread between making and registering a
    // file, or putting one in place; it is never given back.
    gMutex.lock();
    for (const std::string& path : gRegistered) ::unlink(path.c_str());
    // As if never caught: the default action, on this thread, where it is
    // the only one left unblocked.
    ::signal(signal, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::raise(signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + signal);  // not reached
}

// Runs on a thread that does not block the signals: one a library started
// before main() (OpenBLAS starts its workers as it is loaded), which would
// otherwise take a signal meant for the run and end the process with the
// default action, leaving the temporary files behind.
void HandOnToWaiter(int signal) {
    const int saved = errno;
    ::pthread_kill(gWaiter, signal);
    errno = saved;
}

}  // namespace

void InstallInterruptCleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    ::sigemptyset(&gSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaddset(&gSignals, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &gSignals, nullptr);
    try {
        std::thread waiter(WaitForInterrupt);
        gWaiter = waiter.native_handle();
        waiter.detach();
    } catch (const std::system_error&) {
        // No thread to wait: the signals act as they would without this.
        ::pthread_sigmask(SIG_UNBLOCK, &gSignals, nullptr);
        return;
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigismember(&gSignals, signal) != 1) continue;
        struct sigaction handOn {};
        handOn.sa_handler = HandOnToWaiter;
        handOn.sa_flags = SA_RESTART;
        ::sigfillset(&handOn.sa_mask);
        ::sigaction(signal, &handOn, nullptr);
    }
}

void RunUninterrupted(const std::function<void()>& step) {
    // The waiting thread takes the lock before it ends the process.
    std::unique_lock lock(gMutex);
    if (InterruptOnItsWay()) AwaitTheEnd(lock);
    step();
}

InterruptCleanup::InterruptCleanup(std::string path, int flags, mode_t mode) : path_(std::move(path)) {
    std::unique_lock lock(gMutex);
    if (InterruptOnItsWay()) AwaitTheEnd(lock);
    fd_ = ::open(path_.c_str(), flags, mode);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    try {
        gRegistered.insert(path_);
        registered_ = true;
    } catch (const std::bad_alloc&) {
        ::close(fd_);
        ::unlink(path_.c_str());
        fd_ = -1;
        error_ = ENOMEM;
    }
}

InterruptCleanup::~InterruptCleanup() {
    if (!registered_) return;
    const std::lock_guard lock(gMutex);
    gRegistered.erase(gRegistered.find(path_));
}

int InterruptCleanup::RenameTo(const std::string& target) {
    std::unique_lock lock(gMutex);
    if (InterruptOnItsWay()) {
        ::unlink(path_.c_str());
        AwaitTheEnd(lock);
    }
    return ::rename(path_.c_str(), target.c_str()) == 0 ? 0 : errno;
}

int InterruptCleanup::RenameToInStep(const std::string& target) {
    return ::rename(path_.c_str(), target.c_str()) == 0 ? 0 : errno;
}

}  // namespace quorvel

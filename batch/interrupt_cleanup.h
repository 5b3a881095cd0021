#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

// A run interrupted by SIGINT, SIGTERM or SIGHUP leaves no temporary file
// behind: the handler this installs unlinks every temporary file registered
// at that moment, with nothing but async-signal-safe calls, and then lets
// the signal end the process as it would have without the handler.
//
// Call once, before any thread starts; `slots` is how many temporary files
// may be registered at once (one per thread that writes).
void InstallInterruptCleanup(std::size_t slots);

// True once one of those signals has arrived.
bool Interrupted() noexcept;

// Keeps `path` registered for removal on an interrupt while it lives. A
// registration made when every slot is taken, before the handler is
// installed or once the run is interrupted removes nothing: a file made
// under such a name must check Interrupted() once it exists.
class InterruptCleanup {
public:
    explicit InterruptCleanup(const std::string& path) noexcept;
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

private:
    long slot_ = -1;
};

}  // namespace quorvel

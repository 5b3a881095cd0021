#pragma once

// A program a test starts must begin as a shell would start it in a
// terminal: every signal's default action and none blocked. A test run
// under nohup, or started with `&` by a script, inherits SIGINT (and
// SIGQUIT) ignored, exec keeps an ignored signal ignored, and a child that
// a test interrupts would then go on as if nothing came.

#include <csignal>

#include <spawn.h>

namespace quorvel::test {

// In the child between fork and exec (only async-signal-safe calls).
inline void DefaultSignalsInChild() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The same for posix_spawn: attributes to pass it, destroyed with the object.
class DefaultSignalsSpawn {
public:
    DefaultSignalsSpawn() {
        ::posix_spawnattr_init(&attributes_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~DefaultSignalsSpawn() { ::posix_spawnattr_destroy(&attributes_); }
    DefaultSignalsSpawn(const DefaultSignalsSpawn&) = delete;
    DefaultSignalsSpawn& operator=(const DefaultSignalsSpawn&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace quorvel::test

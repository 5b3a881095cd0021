#include "batch/interrupt_cleanup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace quorvel {
namespace {

// One registered path. The handler may run while another thread registers
// or releases a slot, so a slot is read only in the Armed state, and its
// path is written only while the slot is Filling and nobody else reads it.
struct Slot {
    enum State : int { Free, Filling, Armed };
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free,
              "the handler reads these");

Slot* gSlots = nullptr;
std::atomic<std::size_t> gSlotCount{0};
std::atomic<int> gInterrupted{0};  // read by other threads

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaryFiles(int signal) {
    gInterrupted.store(1, std::memory_order_seq_cst);
    const std::size_t count = gSlotCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        if (gSlots[i].state.load(std::memory_order_acquire) == Slot::Armed) ::unlink(gSlots[i].path);
    }
    // SA_RESETHAND has put the default action back: once this handler
    // returns, the signal raised again ends the process as if never caught.
    ::raise(signal);
}

}  // namespace

void InstallInterruptCleanup(std::size_t slots) {
    if (gSlots != nullptr || slots == 0) return;
    gSlots = new Slot[slots];
    gSlotCount.store(slots, std::memory_order_release);

    struct sigaction action {};
    action.sa_handler = RemoveTemporaryFiles;
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // 0x80000000: the sign bit of int
    sigfillset(&action.sa_mask);  // one handler at a time
    for (const int signal : kSignals) {
        // A signal the caller's shell ignores (nohup, a background job's
        // SIGINT) stays ignored.
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

bool Interrupted() noexcept { return gInterrupted.load(std::memory_order_seq_cst) != 0; }

InterruptCleanup::InterruptCleanup(const std::string& path) noexcept {
    if (path.size() >= PATH_MAX) return;  // no file can be made under such a name
    const std::size_t count = gSlotCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        int expected = Slot::Free;
        if (!gSlots[i].state.compare_exchange_strong(expected, Slot::Filling, std::memory_order_seq_cst)) continue;
        // A handler that found this slot Armed for its last owner may still
        // be reading the path; it marked the run interrupted before it
        // looked, so the path is left alone then (the caller, which checks
        // Interrupted() once its file exists, removes the file itself).
        if (Interrupted()) {
            gSlots[i].state.store(Slot::Free, std::memory_order_release);
            return;
        }
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].state.store(Slot::Armed, std::memory_order_release);
        slot_ = static_cast<long>(i);
        return;
    }
}

InterruptCleanup::~InterruptCleanup() {
    if (slot_ >= 0) gSlots[slot_].state.store(Slot::Free, std::memory_order_release);
}

}  // namespace quorvel

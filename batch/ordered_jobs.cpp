#include "batch/ordered_jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

namespace quorvel {

unsigned ProcessorCount() {
    // The affinity mask, not every processor the machine has: a container
    // or `taskset` may give this process fewer.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void RunInOrder(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                const std::function<void(std::size_t)>& done) {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> ready(count);
    const auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            work(i);
            {
                const std::lock_guard lock(mutex);
                ready[i] = true;
            }
            finished.notify_one();  // only the calling thread waits
        }
    };

    std::vector<std::thread> pool;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    if (wanted > 1) {
        try {
            for (std::size_t t = 0; t < wanted; ++t) pool.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads than asked; those that started do all the work.
        }
    }
    if (pool.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
            done(i);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return ready[i] != 0; });
        }
        done(i);
    }
    for (std::thread& thread : pool) thread.join();
}

}  // namespace quorvel

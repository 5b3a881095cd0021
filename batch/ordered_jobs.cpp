#include "batch/ordered_jobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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
    // Takes the next i while there is one, calling afterEach() after each.
    const auto takeTurns = [&](const auto& afterEach) {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            work(i);
            {
                const std::lock_guard lock(mutex);
                ready[i] = true;
            }
            afterEach();
        }
    };

    // The calling thread works too, between handing over what is done: a
    // thread that only waited would be woken for every file and take turns
    // on the processors with those that work.
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    try {
        for (std::size_t t = 1; t < wanted; ++t)
            helpers.emplace_back([&] { takeTurns([&] { finished.notify_one(); }); });  // only the caller waits
    } catch (const std::system_error&) {
        // Fewer threads than asked; those there are do all the work.
    }
    std::size_t handedOver = 0;
    const auto handOver = [&](bool wait) {
        while (handedOver < count) {
            {
                std::unique_lock lock(mutex);
                if (wait) {
                    finished.wait(lock, [&] { return ready[handedOver] != 0; });
                } else if (!ready[handedOver]) {
                    return;
                }
            }
            done(handedOver++);
        }
    };
    takeTurns([&] { handOver(false); });
    handOver(true);
    for (std::thread& helper : helpers) helper.join();
}

unsigned ThreadsFor(std::size_t count, unsigned jobs) {
    if (jobs == 0) jobs = ProcessorCount();
    return count < jobs ? static_cast<unsigned>(count) : jobs;
}

bool RunReportingInOrder(std::size_t count, unsigned threads, const std::function<std::string(std::size_t)>& work) {
    std::vector<std::string> messages(count);
    bool allWell = true;
    RunInOrder(
        count, threads, [&](std::size_t i) { messages[i] = work(i); },
        [&](std::size_t i) {
            if (messages[i].empty()) return;
            allWell = false;
            std::fwrite(messages[i].data(), 1, messages[i].size(), stderr);
            std::string().swap(messages[i]);
        });
    return allWell;
}

bool RunReportingInGroups(std::size_t count, unsigned threads,
                          const std::function<std::string(std::size_t, bool, bool&)>& work,
                          const std::function<std::vector<std::string>(const std::vector<std::size_t>&)>& putInPlace,
                          const OutputGroups& groups) {
    std::vector<std::string> messages(count);
    std::vector<char> left(count);
    std::atomic<std::size_t> open{0};  // outputs left and not yet put in place
    bool allWell = true;
    std::vector<std::size_t> group;    // handed over, messages not yet printed
    std::vector<std::size_t> waiting;  // their outputs left
    std::chrono::steady_clock::time_point firstLeft;
    const auto print = [&] {
        if (!waiting.empty()) {
            const std::vector<std::string> put = putInPlace(waiting);
            for (std::size_t k = 0; k < waiting.size(); ++k) messages[waiting[k]] = put[k];
            open.fetch_sub(waiting.size());
            waiting.clear();
        }
        for (const std::size_t i : group) {
            if (messages[i].empty()) continue;
            allWell = false;
            std::fwrite(messages[i].data(), 1, messages[i].size(), stderr);
            std::string().swap(messages[i]);
        }
        group.clear();
    };
    RunInOrder(
        count, threads,
        [&](std::size_t i) {
            bool leaves = false;
            messages[i] = work(i, open.load() < groups.open, leaves);
            if (leaves) {
                left[i] = true;
                open.fetch_add(1);
            }
        },
        [&](std::size_t i) {
            group.push_back(i);
            if (left[i]) {
                if (waiting.empty()) firstLeft = std::chrono::steady_clock::now();
                waiting.push_back(i);
            }
            const bool ends = waiting.empty() || waiting.size() >= std::min(groups.files, groups.open) || i + 1 == count ||
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - firstLeft).count() >= groups.wait;
            if (ends) print();
        });
    return allWell;
}

}  // namespace quorvel

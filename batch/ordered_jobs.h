#pragma once

#include <cstddef>
#include <functional>

namespace quorvel {

// The processors this process may run on (as `nproc` counts them), at
// least 1.
unsigned ProcessorCount();

// Runs work(i) for every i in [0, count) on up to `threads` threads, each
// thread taking the next i when it is free, and calls done(i) on the
// calling thread in the order of i, each as soon as work(i) has finished.
// work must not throw. With one thread, or when no thread can be started,
// everything runs on the calling thread.
void RunInOrder(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                const std::function<void(std::size_t)>& done);

}  // namespace quorvel

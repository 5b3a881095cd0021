#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// The processors this process may run on (as `nproc` counts them), at
// least 1.
unsigned ProcessorCount();

// Runs work(i) for every i in [0, count) on up to `threads` threads (the
// calling thread among them), each taking the next i when it is free, and
// calls done(i) on the calling thread in the order of i, once work(i) and
// every done before it have finished and the calling thread is between two
// pieces of work. work must not throw. With one thread, or when no thread
// can be started, everything runs on the calling thread, each done(i) right
// after work(i).
void RunInOrder(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                const std::function<void(std::size_t)>& done);

// The threads for `count` FILEs with -j `jobs` (0: ProcessorCount()): no
// more than there are FILEs.
unsigned ThreadsFor(std::size_t count, unsigned jobs);

// RunInOrder for the batch command's FILEs: work(i) returns what to print on
// standard error for FILE i (empty when it went well), which is printed in
// the order of i. True when every work(i) returned an empty text.
bool RunReportingInOrder(std::size_t count, unsigned threads, const std::function<std::string(std::size_t)>& work);

// RunReportingInOrder where a piece of work may leave its output to be put
// in place with others: work(i, mayLeave) returns the message and sets
// `left` when it left its output for later (it may when `mayLeave`). The
// outputs left are put in place by putInPlace(indices), on the calling
// thread, which returns each one's message; a group ends after `files`
// outputs, after `wait` seconds since its first, or with the last FILE. The
// messages are printed in the order of i, each at the end of its group (at
// once when no output before it waits). No more than `open` outputs are
// left at a time (each holds a descriptor).
struct OutputGroups {
    std::size_t files = 128;
    double wait = 1.0;
    std::size_t open = 256;
};
bool RunReportingInGroups(std::size_t count, unsigned threads,
                          const std::function<std::string(std::size_t, bool mayLeave, bool& left)>& work,
                          const std::function<std::vector<std::string>(const std::vector<std::size_t>&)>& putInPlace,
                          const OutputGroups& groups = {});

}  // namespace quorvel

// Outputs left to be put in place in groups: each one once, in the order of
// the FILEs, no group larger than its limits, and the messages (those of
// the work and those of putting in place) on standard error in FILE order.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "batch/ordered_jobs.h"

namespace quorvel {
namespace {

TEST(OutputGroups, EachOutputOnceInOrderMessagesInFileOrder) {
    struct Case {
        unsigned threads;
        OutputGroups groups;
    };
    for (const Case& c : {Case{1, {3, 60.0, 100}}, Case{1, {100, 60.0, 2}}, Case{2, {4, 60.0, 3}}, Case{2, {128, 0.0, 256}}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.groups.files << " files, " << c.groups.open
                                        << " open, " << c.groups.wait << " s");
        constexpr std::size_t kCount = 20;
        std::mutex mutex;
        std::vector<char> leftOutput(kCount);
        std::vector<std::vector<std::size_t>> groups;
        // FILE 7 fails before its table is written, FILE 11's table fails
        // to be put in place when it was left for its group (with two
        // threads it may find the open outputs at the limit and be put in
        // place on its own, as the command would, where nothing fails); the
        // others go well.
        testing::internal::CaptureStderr();
        const bool allWell = RunReportingInGroups(
            kCount, c.threads,
            [&](std::size_t i, bool mayLeave, bool& left) -> std::string {
                if (i == 7) return "7 unread\n";
                left = mayLeave;
                const std::lock_guard lock(mutex);
                leftOutput[i] = left;
                return {};
            },
            [&](const std::vector<std::size_t>& indices) {
                groups.push_back(indices);
                std::vector<std::string> messages(indices.size());
                for (std::size_t k = 0; k < indices.size(); ++k)
                    if (indices[k] == 11) messages[k] = "11 not in place\n";
                return messages;
            },
            c.groups);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("7 unread\n") + (leftOutput[11] ? "11 not in place\n" : ""));
        EXPECT_FALSE(allWell);
        std::vector<std::size_t> put;
        for (const std::vector<std::size_t>& group : groups) {
            EXPECT_FALSE(group.empty());
            EXPECT_LE(group.size(), std::min(c.groups.files, c.groups.open));
            put.insert(put.end(), group.begin(), group.end());
        }
        std::vector<std::size_t> left;
        for (std::size_t i = 0; i < kCount; ++i)
            if (leftOutput[i]) left.push_back(i);
        EXPECT_EQ(put, left);
        if (c.threads == 1) {
            // One thread hands each output over before the next is made.
            EXPECT_EQ(left.size(), kCount - 1);
            if (c.groups.wait == 0.0) {
                EXPECT_EQ(groups.size(), left.size());
            }
        }
    }
}

}  // namespace
}  // namespace quorvel

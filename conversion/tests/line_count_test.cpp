#include <gtest/gtest.h>

#include "conversion/line_count.h"

namespace quorvel {
namespace {

TEST(CountedLines, AFinalBreakStartsNoLineAndAnEmptyTextHasNone)
{
    const struct {
        const char* text;
        long long counted;
    } cases[] = {{"", 0}, {"\n", 1}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\nb\n", 2}, {"a\n\n", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(CountedLines(LineList(c.text)), c.counted) << '"' << c.text << '"';
}

}  // namespace
}  // namespace quorvel

// The one count of a text's lines that the missing-line message gives, on a
// text in memory and on one read piece by piece alike.

#include <gtest/gtest.h>

#include <string>

#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/peak_trace.h"
#include "loader/export_loader.h"
#include "loader/export_stream.h"

namespace quorvel {
namespace {

TEST(TextLineCount, CountsNoLineAfterTheLastBreak) {
    const struct {
        const char* text;
        long long lines;
    } cases[] = {
        {"", 0}, {"\r\n", 1}, {"a", 1}, {"a\r\n", 1}, {"a\nb", 2}, {"a\r\n\r\n", 2}, {"a\rb\rc\r", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(TextLineCount(ExportBytesToLines(c.text)), c.lines);
        // A small buffer, so that the count reads again across pieces.
        ExportStream stream(ExportStream::InMemory{c.text}, 2);
        EXPECT_EQ(TextLineCount(stream), c.lines);
    }
    std::string many;
    for (int k = 0; k < 5000; ++k) many += "line;\r\n";
    ExportStream stream(ExportStream::InMemory{many}, 64);
    EXPECT_EQ(TextLineCount(stream), 5000);
}

TEST(TextLineCount, TheMissingLineMessageSaysWhereTheTextEnds) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Line 6 is missing: the file is empty"},
        {"a\r\nb\r\n", "Line 6 is missing: the text ends with line 2"},
        {"a\r\nb", "Line 6 is missing: the text ends with line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const LineList lines = ExportBytesToLines(c.text);
        LineListSource inMemory(lines);
        ExportStream streamed(ExportStream::InMemory{c.text}, 2);
        for (LineSource* source : {static_cast<LineSource*>(&inMemory), static_cast<LineSource*>(&streamed)}) {
            try {
                ScanPeak(*source, '.');
                ADD_FAILURE() << "no error";
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }
}

}  // namespace
}  // namespace quorvel

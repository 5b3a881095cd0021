// The one count of a text's lines that the missing-line message gives, on a
// text in memory and on one read piece by piece alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/matrix_series.h"
#include "conversion/peak_trace.h"
#include "loader/export_loader.h"
#include "loader/export_stream.h"
#include "test_support/worked_example.h"
#include "tools/export_generator.h"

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

// What the front-ends show for a text: the conversion's error as
// NamingFinalEmptyLine gives it, from the lines in memory (the window, the
// Python module) and streamed through a small buffer (the command) alike.
std::string ShownError(const std::string& text) {
    std::string shown[2];
    const LineList lines = ExportBytesToLines(text);
    LineListSource inMemory(lines);
    ExportStream streamed(ExportStream::InMemory{text}, 16);
    LineSource* const sources[] = {&inMemory, &streamed};
    for (int k = 0; k < 2; ++k) {
        try {
            ExtractAnyTrace(*sources[k], '.');
            shown[k] = "ok";
        } catch (const Error& error) {
            const Error named = NamingFinalEmptyLine(*sources[k], error);
            EXPECT_EQ(named.kind(), error.kind());
            EXPECT_EQ(named.location()->line, error.location()->line);
            shown[k] = named.what();
        }
    }
    EXPECT_EQ(shown[0], shown[1]) << "in memory and streamed differ";
    return shown[0];
}

// An export cut short: the empty line after a final line break keeps its
// number and its message, and says what it is; a line cut inside, or an
// empty line within the text, says nothing more.
TEST(NamingFinalEmptyLine, CutPoints) {
    for (const char* lineEnd : {"\r\n", "\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(lineEnd)));
        const std::string text = MakeExport(WorkedExample(lineEnd));
        const std::size_t value = text.find("5# ch 0001 AU");  // record 1's first value
        ASSERT_NE(value, std::string::npos);
        const long long line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(value), '\n');
        const std::string number = std::to_string(line);
        const std::string noHash = "Line " + number + " has no '#'";
        const std::string named = noHash + ": it is the empty line after the text's final line break";
        struct Case {
            const char* where;
            std::string text;
            std::string message;
        };
        std::vector<Case> cases = {
            {"inside the value line", text.substr(0, value + 1), noHash},
            {"right after the line break", text.substr(0, value), named},
            {"an empty line within the text", WithLine(text, line - 1, ""), noHash},
            {"the whole export, ending in a break", text, "ok"},
        };
        // A CR alone ends a line too: the cut between CR and LF.
        if (std::string(lineEnd) == "\r\n") cases.push_back({"after the CR of a CR LF", text.substr(0, value - 1), named});
        for (const auto& c : cases) {
            SCOPED_TRACE(c.where);
            EXPECT_EQ(ShownError(c.text), c.message);
        }
    }
}

// A header line cut the same way: the note follows any located message,
// and a missing line (past the text) never gets it.
TEST(NamingFinalEmptyLine, HeaderLines) {
    const std::string text = MakeExport(WorkedExample("\r\n"));
    const std::size_t count = text.find("3 ; records");
    ASSERT_NE(count, std::string::npos);
    EXPECT_EQ(ShownError(text.substr(0, count)),
              "Line 6 has no ';': it is the empty line after the text's final line break");
    EXPECT_EQ(ShownError(text.substr(0, count - 1)),
              "Line 6 has no ';': it is the empty line after the text's final line break");
    EXPECT_EQ(ShownError(text.substr(0, count + 1)), "Line 6 has no ';'");
    EXPECT_EQ(ShownError(text.substr(0, count - 2)), "Line 6 is missing: the text ends with line 5");
    EXPECT_EQ(ShownError(""), "Line 6 is missing: the file is empty");
}

}  // namespace
}  // namespace quorvel

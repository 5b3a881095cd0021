#include "conversion/line_fields.h"

#include <gtest/gtest.h>

#include "conversion/error.h"
#include "conversion/number_text.h"
#include "test_support/wrappers.h"

namespace quorvel {
namespace {

// Puts `line` at index 0 of a small pane.
LineList One(const std::string& line) { return LinesOf({line, "after"}); }

TEST(ReadSemicolonField, CutsBeforeTheLastCharacterAheadOfTheSemicolon) {
    const struct {
        std::string line;
        char sep;
        std::string field;
    } cases[] = {
        {"12 ;", ',', "12"},
        {"12;", ',', "1"},
        {";", ',', ""},
        {"5;", ',', ""},
        {"3.75 ; rest", ',', "3,75"},
        {"3.75 ; rest", '.', "3.75"},
        {"1,5 ;", '.', "1,5"},          // a ',' already there stays
        {"a.b.c ;x.y;", ',', "a,b,c"},  // only the first ';' counts
        {"12\xC3\xA9;", ',', "12"},      // a two-byte padding character goes whole
        {"  7 ;", ',', "  7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReadSemicolonField(One(c.line), 0, c.sep), c.field);
    }
}

TEST(ReadHashField, TakesEverythingBeforeTheHash) {
    const struct {
        std::string line;
        char sep;
        std::string field;
    } cases[] = {
        {"0.125#x.y", ',', "0,125"},
        {"#", ',', ""},
        {"9#", '.', "9"},
        {"1.5e-3 #", ',', "1,5e-3 "},
        {"a#b#c", ',', "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReadHashField(One(c.line), 0, c.sep), c.field);
    }
}

TEST(LineFields, MissingLinesAndTerminatorsNameTheLineFromOne) {
    const LineList lines = LinesOf({"no terminator", "x;", "y#"});
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { ReadSemicolonField(lines, 0, ','); }, "Line 1 has no ';'"},
        {[&] { ReadHashField(lines, 0, ','); }, "Line 1 has no '#'"},
        {[&] { ReadHashField(lines, 1, ','); }, "Line 2 has no '#'"},
        {[&] { ReadSemicolonField(lines, 2, ','); }, "Line 3 has no ';'"},
        {[&] { ReadSemicolonField(lines, 3, ','); }, "Line 4 is missing: the text ends with line 3"},
        {[&] { ReadHashField(lines, 3000000000LL, ','); }, "Line 3000000001 is missing: the text ends with line 3"},
        {[&] { ReadHashField(lines, -5, ','); }, "Line -4 is missing: the text ends with line 3"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(LineFields, ReadsTheWholeOfALongLine) {
    std::string line(100000, 'x');
    line += "12 ;";
    EXPECT_EQ(ReadSemicolonField(One(line), 0, ','), std::string(100000, 'x') + "12");
}

TEST(LineFields, EmptyFieldIsRefusedAsInteger) {
    try {
        TextToInteger(ReadSemicolonField(One("5;"), 0, ','));
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
}

TEST(LineList, SplitsAtLineFeeds) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\n", {"a", ""}},
        {"a\nb", {"a", "b"}},
        {"\n\n", {"", "", ""}},
    };
    for (const auto& c : cases) {
        const LineList list(c.text);
        ASSERT_EQ(list.size(), c.lines.size()) << c.text;
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], c.lines[i]);
    }
}

// The split looks at sixteen bytes at a time and stores the first two
// breaks of a block without asking whether they are there: lines of every
// length up to past a block, so that blocks hold no break, one, two, more
// and sixteen, each break at every offset; and the same lines with CR LF
// breaks in bytes the list does not own.
TEST(LineList, SplitsWhereverBreaksFallInABlock) {
    for (std::size_t length = 0; length <= 18; ++length) {
        for (const std::size_t count : {1u, 2u, 3u, 17u, 40u}) {
            std::vector<std::string> lines;
            for (std::size_t i = 0; i < count; ++i) lines.push_back(std::string(length, static_cast<char>('a' + i % 26)));
            std::string lf;
            std::string crLf;
            for (std::size_t i = 0; i < count; ++i) {
                lf += lines[i] + (i + 1 < count ? "\n" : "");
                crLf += lines[i] + (i + 1 < count ? "\r\n" : "");
            }
            auto owned = std::make_shared<const std::string>(crLf);
            for (const LineList& list : {LineList(lf), LineList(owned, *owned, true)}) {
                ASSERT_EQ(list.size(), count) << "lines of " << length;
                for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(list[i], lines[i]) << "lines of " << length << ", line " << i;
            }
        }
    }
}

}  // namespace
}  // namespace quorvel

/*
 * Pins the exact text that strings, numbers and counts turn into when written out. The string and
 * number tests put inputs through both output styles, so a change meant for one that leaks into
 * the other shows up as a mismatch. The appending form is checked on a row that already holds
 * text, and the count tests cover the switch between singular and plural.
 */
#include "conversion/cell_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorvel {
namespace {

// Each text under both choices: the series CSV (Plain) and the summaries
// (Quoted) agree but for a blank at a cell's end.
TEST(CsvCell, QuotedWhereCsvNeedsItAndEndBlanksAsEachOutputKeepsThem) {
    struct Case {
        std::string text;
        std::string plain;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"", "", ""},
        {"inner blank", "inner blank", "inner blank"},
        {"a,b", "\"a,b\"", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
        {"cr\r", "\"cr\r\"", "\"cr\r\""},
        {" padded", " padded", "\" padded\""},
        {"padded\t", "padded\t", "\"padded\t\""},
        {" ", " ", "\" \""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvCell(c.text, CsvBlanks::Plain), c.plain) << c.text;
        EXPECT_EQ(CsvCell(c.text, CsvBlanks::Quoted), c.quoted) << c.text;
    }
}

// Finite numbers read back exactly with a '.' under both choices; the two
// differ only on what is not finite.
TEST(NumberCell, ShortestRoundTripWithAPointAndNonFiniteAsEachOutputWrites) {
    for (const double v : {0.1, 1.0 / 3, -2.5e-300, 6.02214076e23, 1e21, 0.0, 123456789.0, -0.0}) {
        const std::string named = NumberCell(v, NonFinite::Named);
        EXPECT_EQ(named, NumberCell(v, NonFinite::Empty));
        EXPECT_EQ(std::stod(named), v) << named;
        // A decimal comma would split the number into two cells.
        EXPECT_EQ(named.find(','), std::string::npos);
    }
    // Reading back would accept 0.00001 just as well, so the exponent form is pinned separately.
    EXPECT_EQ(NumberCell(1e-05, NonFinite::Named), "1e-05");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(NumberCell(inf, NonFinite::Named), "inf");
    EXPECT_EQ(NumberCell(-inf, NonFinite::Named), "-inf");
    EXPECT_EQ(NumberCell(nan, NonFinite::Named), "nan");
    for (const double v : {inf, -inf, nan}) EXPECT_EQ(NumberCell(v, NonFinite::Empty), "");

    // Appending keeps what the row holds and adds no separator: the NaN contributes nothing, and
    // 2.5 lands right after the comma.
    std::string row = "t,";
    AppendNumberCell(row, nan, NonFinite::Empty);
    AppendNumberCell(row, 2.5, NonFinite::Empty);
    EXPECT_EQ(row, "t,2.5");
}

// Zero goes with the plural, the same as a count above one.
TEST(CountText, OneAloneIsSingular) {
    EXPECT_EQ(CountText(1, "record", "records"), "1 record");
    EXPECT_EQ(CountText(0, "record", "records"), "0 records");
    EXPECT_EQ(CountText(1047095, "line", "lines"), "1047095 lines");
    EXPECT_EQ(SeriesSizeText(1, 1), "1 record × 1 value");
    EXPECT_EQ(SeriesSizeText(1000, 3), "1000 records × 3 values");
}

}  // namespace
}  // namespace quorvel

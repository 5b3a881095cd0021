/*
 * Checks the line layout that MakeExport writes and the series that RandomExportSpec draws. The
 * layout tests build a small ExportSpec, write it to one string, split that into lines and read
 * fields back at computed 0-based line numbers. With v values per record, record j has its time at
 * (v + 46) * j + 63 and its value c at (v + 46) * j + 94 + c, both j and c counting from 1. The
 * random tests check repeatability by seed, number formats, empty shapes and total size.
 */
#include "tools/export_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

// Splits at `lineEnd` the way a reader sees lines; a final line end does
// not start another line here, so the count is of written lines.
std::vector<std::string> SplitLines(const std::string& text, const std::string& lineEnd) {
    // `lineEnd` must not be empty, or `start` would stop advancing. With "\n", "a\n\nb\n" gives
    // "a", "" and "b": blank lines keep their place, which the index arithmetic of the tests
    // relies on.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(lineEnd, start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + lineEnd.size();
    }
    return lines;
}

// What the conversion cuts out: up to the first ';' less one padding
// character, and up to the first '#'.
std::string SemicolonField(const std::string& line) {
    const std::size_t semicolon = line.find(';');
    // The marker text makes a missing separator show up as a mismatch instead of passing for an
    // empty field.
    if (semicolon == std::string::npos) return "<no ';'>";
    // Below 2 there is nothing left before the padding character. The test also keeps 0 - 1 from
    // wrapping to a huge length that would return the whole line. "12 ;" has its ';' at 3 and
    // gives "12".
    return semicolon < 2 ? std::string() : line.substr(0, semicolon - 1);
}
std::string HashField(const std::string& line) {
    const std::size_t hash = line.find('#');
    return hash == std::string::npos ? "<no '#'>" : line.substr(0, hash);
}

// Line `index` (0-based), failing the test rather than reading past the end.
const std::string& LineAt(const std::vector<std::string>& lines, long long index) {
    // at() throws on an index past the end, and a negative one turns into a huge unsigned number
    // that throws too.
    return lines.at(static_cast<std::size_t>(index));
}

// Each value tells where it belongs: record 2, value 2 is "2002", so a field read from the wrong
// line shows which record and column it came from. This holds while `values` stays below 1000.
ExportSpec NumberedSpec(int records, int values) {
    ExportSpec series;
    for (int j = 1; j <= records; ++j) {
        series.times.push_back("t" + std::to_string(j));
        series.values.emplace_back();
        for (int c = 1; c <= values; ++c) series.values.back().push_back(std::to_string(j * 1000 + c));
    }
    return series;
}

struct LayoutCase {
    int records;
    int values;
    const char* lineEnd;
    bool finalLineEnd;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing parameter.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.records << " records of " << c.values << " values";
}

class ExportLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ExportLayout, EveryNamedLineHoldsItsField) {
    const LayoutCase& param = GetParam();
    ExportSpec series = NumberedSpec(param.records, param.values);
    series.lineEnd = param.lineEnd;
    series.finalLineEnd = param.finalLineEnd;
    const std::string text = MakeExport(series);
    const std::vector<std::string> lines = SplitLines(text, series.lineEnd);

    const int v = param.values;
    long long last = 26;
    if (param.records > 0)
        last = (v + 46LL) * param.records + (v > 0 ? 94 + v : 63);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(last + 1));
    // SplitLines gives the same lines with or without a final line end, so that is checked on the
    // text itself.
    EXPECT_EQ(text.ends_with(series.lineEnd), param.finalLineEnd);
    // Lines must not break anywhere but at the chosen line end.
    for (const std::string& line : lines) ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;

    // The count field is one more than the records given: 2 records are written as "3".
    EXPECT_EQ(SemicolonField(lines[5]), std::to_string(param.records + 1));
    EXPECT_EQ(SemicolonField(lines[26]), std::to_string(v));
    for (int j = 1; j <= param.records; ++j) {
        EXPECT_EQ(SemicolonField(LineAt(lines, (v + 46) * j + 63)), "t" + std::to_string(j));
        for (int c = 1; c <= v; ++c)
            EXPECT_EQ(HashField(LineAt(lines, (v + 46) * j + 94 + c)), std::to_string(j * 1000 + c));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ExportLayout,
                         testing::Values(LayoutCase{0, 0, "\r\n", true},
                                         LayoutCase{0, 0, "\n", false},
                                         LayoutCase{2, 2, "\r\n", true},
                                         LayoutCase{3, 0, "\n", false},
                                         LayoutCase{1, 5, "\r", true},
                                         LayoutCase{4, 20, "\r\n", false}),
                         [](const testing::TestParamInfo<LayoutCase>& test) {
                             // A string_view makes == compare characters; on the bare const char*
                             // it would compare addresses. The suffixes also keep the two 0 by 0
                             // shapes apart, as test names must be unique.
                             const std::string_view end = test.param.lineEnd;
                             return "R" + std::to_string(test.param.records) + "V" +
                                    std::to_string(test.param.values) +
                                    (end == "\r\n" ? "Crlf" : end == "\n" ? "Lf" : "Cr") +
                                    (test.param.finalLineEnd ? "Final" : "Open");
                         });

// A value count field that disagrees with the rows still decides where the
// conversion looks, so records are spaced by what it reads as.
TEST(ExportLayout, RecordsFollowTheDeclaredValueCount) {
    // The rows hold 2 values, whose own stride is 48. A field that reads as 3 moves it to 3 + 46 =
    // 49 and "-1" to 45, while "abc" and "3x" leave it at 48.
    struct Case {
        const char* field;
        int stride;
    };
    for (const Case& c : {Case{"3", 49}, Case{" 3", 49}, Case{"$3", 49}, Case{"0x3", 49}, Case{"-1", 45},
                          Case{"abc", 48}, Case{"", 48}, Case{"3x", 48}}) {
        SCOPED_TRACE(c.field);
        ExportSpec series = NumberedSpec(2, 2);
        series.valueCountField = c.field;
        const std::vector<std::string> lines = SplitLines(MakeExport(series), series.lineEnd);
        // The furthest line read below is record 2's second value, at stride * 2 + 94 + 2.
        ASSERT_GT(lines.size(), static_cast<std::size_t>(c.stride * 2 + 96));
        EXPECT_EQ(SemicolonField(lines[26]), c.field);
        EXPECT_EQ(SemicolonField(LineAt(lines, c.stride * 2 + 63)), "t2");
        EXPECT_EQ(HashField(LineAt(lines, c.stride * 2 + 96)), "2002");
    }
}

TEST(ExportLayout, OverriddenCountFieldsAreWrittenAsGiven) {
    ExportSpec series = NumberedSpec(1, 1);
    series.recordCountField = "1.5";
    // One record would otherwise be counted as "2", so "1.5" can only come from the override.
    series.valueCountField = "1";
    const std::vector<std::string> lines = SplitLines(MakeExport(series), series.lineEnd);
    EXPECT_EQ(SemicolonField(lines[5]), "1.5");
    EXPECT_EQ(SemicolonField(lines[26]), "1");
}

TEST(RandomExport, SameSeedSameSeriesAndOneDistinctPeak) {
    const ExportSpec a = RandomExportSpec(40, 30, 7);
    const ExportSpec b = RandomExportSpec(40, 30, 7);
    const ExportSpec other = RandomExportSpec(40, 30, 8);
    EXPECT_EQ(a.times, b.times);
    EXPECT_EQ(a.values, b.values);
    EXPECT_NE(a.values, other.values);

    ASSERT_EQ(a.times.size(), 40u);
    // Exact equality is fine here, since multiples of 0.5 have no rounding in binary.
    for (std::size_t j = 0; j < a.times.size(); ++j)
        EXPECT_EQ(std::strtod(a.times[j].c_str(), nullptr), 0.5 * static_cast<double>(j + 1)) << a.times[j];

    ASSERT_EQ(a.values.size(), 40u);
    std::vector<double> all;
    bool exponent = false, negative = false, integer = false;
    for (const auto& row : a.values) {
        ASSERT_EQ(row.size(), 30u);
        for (const std::string& value : row) {
            char* end = nullptr;
            all.push_back(std::strtod(value.c_str(), &end));
            // strtod stops at the first character it can't use, so this proves that the whole text
            // is a number.
            ASSERT_EQ(*end, '\0') << value;
            exponent |= value.find_first_of("eE") != std::string::npos;
            negative |= value.front() == '-';
            integer |= value.find_first_not_of("0123456789") == std::string::npos;
        }
    }
    EXPECT_TRUE(exponent && negative && integer);
    // Sorting through reverse iterators puts the largest first; a tie for the maximum would leave
    // the peak ambiguous.
    std::sort(all.rbegin(), all.rend());
    EXPECT_GT(all[0], all[1]);
}

TEST(RandomExport, EmptyShapes) {
    EXPECT_TRUE(RandomExportSpec(0, 5, 1).times.empty());
    const ExportSpec noValues = RandomExportSpec(3, 0, 1);
    EXPECT_EQ(noValues.times.size(), 3u);
    // The last of 3 times is at 46 * 3 + 63 = 201, hence 202 lines.
    EXPECT_EQ(SplitLines(MakeExport(noValues), "\r\n").size(), 46u * 3 + 64);
}

// Benchmarks compare against the size of a real export: about 20 bytes per
// value line.
TEST(RandomExport, BigSeriesHasTheInstrumentsSize) {
    const std::string text = MakeExport(RandomExportSpec(1000, 1000, 1));
    EXPECT_GT(text.size(), 19'000'000u);
    EXPECT_LT(text.size(), 23'000'000u);
    // One '\n' per line, the last included: the final index 1046 * 1000 + 94 + 1000, plus 1.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1046LL * 1000 + 94 + 1000 + 1);
}

}  // namespace
}  // namespace quorvel

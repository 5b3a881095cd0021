#include "conversion/peak_trace.h"

#include <gtest/gtest.h>

#include "conversion/error.h"
#include "tools/export_generator.h"

namespace quorvel {
namespace {

using Lines = std::vector<std::string>;

// The worked example: times 0.5 and 1, record 1 = (5, 9), record 2 = (9, 7).
ExportSpec Example() {
    ExportSpec spec;
    spec.times = {"0.5", "1"};
    spec.values = {{"5", "9"}, {"9", "7"}};
    spec.lineEnd = "\n";
    return spec;
}

Lines Convert(const ExportSpec& spec, char sep = ',') {
    return ExtractPeakTrace(LineList(MakeExport(spec)), sep);
}

std::string Failure(const ExportSpec& spec, char sep = ',') {
    try {
        Convert(spec, sep);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ExtractPeakTrace, WorkedExample) {
    EXPECT_EQ(Convert(Example(), ','), (Lines{"time         lambda", "0,5    9", "1    7"}));
    // '.' decimals read right under '.' settings too.
    EXPECT_EQ(Convert(Example(), '.'), (Lines{"time         lambda", "0.5    9", "1    7"}));
}

TEST(ExtractPeakTrace, ReadsTheLinesTheLayoutNames) {
    // Count 3, two values per record: times on lines 111 and 159, values on
    // 143, 144 and 191, 192 (0-based). Everything else may be anything.
    std::vector<std::string> lines(193, "filler without terminators");
    lines[5] = "3 ;";
    lines[26] = "2 ;";
    lines[111] = "0.5 ;";
    lines[159] = "1 ;";
    lines[143] = "5#";
    lines[144] = "9#";
    lines[191] = "9#";
    lines[192] = "7#";
    EXPECT_EQ(ExtractPeakTrace(LineList::FromLines(lines), ','),
              (Lines{"time         lambda", "0,5    9", "1    7"}));
}

TEST(ExtractPeakTrace, PeakColumnChoice) {
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> values;
        Lines table;  // after the header; times 1, 2, ...
    } cases[] = {
        {"all equal: column 1", {{"4", "4", "4"}, {"4", "4", "4"}}, {"1    4", "2    4"}},
        {"peak in the last record", {{"1", "2", "3"}, {"1", "8", "3"}}, {"1    2", "2    8"}},
        {"first of equal peaks wins", {{"1", "8", "3"}, {"8", "2", "8"}}, {"1    8", "2    2"}},
        {"negatives", {{"-5", "-1.5", "-3"}, {"-2", "-9", "-7"}}, {"1    -1,5", "2    -9"}},
        {"one record", {{"0.125", "1e-5", "2.5E+3"}}, {"1    2500"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportSpec spec;
        spec.values = c.values;
        for (std::size_t j = 0; j < c.values.size(); ++j) spec.times.push_back(std::to_string(j + 1));
        Lines expected{"time         lambda"};
        expected.insert(expected.end(), c.table.begin(), c.table.end());
        EXPECT_EQ(Convert(spec), expected);
    }
}

TEST(ExtractPeakTrace, CountsOfOneOrLessGiveTheHeaderAlone) {
    for (const char* count : {"0", "1", "-5", "$80000000"}) {
        for (const char* values : {"2", "0", "-3"}) {
            SCOPED_TRACE(std::string(count) + " / " + values);
            ExportSpec spec;
            spec.recordCountField = count;
            spec.valueCountField = values;
            EXPECT_EQ(Convert(spec), (Lines{"time         lambda"}));
        }
    }
}

TEST(ExtractPeakTrace, FailuresNameTheFirstBadField) {
    const auto with = [](auto change) {
        ExportSpec spec = Example();
        change(spec);
        return spec;
    };
    const struct {
        const char* name;
        ExportSpec spec;
        char sep;
        std::string message;
    } cases[] = {
        {"bad record count", with([](ExportSpec& s) { s.recordCountField = "3.5"; }), ',',
         "'3,5' is not a valid integer value"},
        {"bad value count", with([](ExportSpec& s) { s.valueCountField = "two"; }), ',',
         "'two' is not a valid integer value"},
        {"time of record 2", with([](ExportSpec& s) { s.times[1] = "1.x"; }), ',',
         "'1,x' is not a valid floating point value"},
        {"time before a later bad value", with([](ExportSpec& s) {
             s.times[1] = "oops";
             s.values[1][1] = "bad";
         }),
         ',', "'oops' is not a valid floating point value"},
        {"value under '.' settings", with([](ExportSpec& s) { s.values[0][1] = "9,5"; }), '.',
         "'9,5' is not a valid floating point value"},
        {"beyond the double range", with([](ExportSpec& s) { s.values[1][0] = "1e400"; }), ',',
         "Floating point overflow"},
        {"beyond the extended range", with([](ExportSpec& s) { s.values[1][0] = "1e5000"; }), ',',
         "'1e5000' is not a valid floating point value"},
        {"no values per record", with([](ExportSpec& s) { s.valueCountField = "0"; }), ',',
         "'0' is not a valid number of values per record"},
        {"negative values per record", with([](ExportSpec& s) { s.valueCountField = "-47"; }), ',',
         "'-47' is not a valid number of values per record"},
        {"more records than lines", with([](ExportSpec& s) { s.recordCountField = "4"; }), ',',
         "Line 208 is missing"},
        {"huge record count", with([](ExportSpec& s) { s.recordCountField = "2147483647"; }), ',',
         "Line 208 is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Failure(c.spec, c.sep), c.message);
    }
}

std::string FailureOf(const std::vector<std::string>& lines) {
    try {
        ExtractPeakTrace(LineList::FromLines(lines), ',');
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ExtractPeakTrace, HugeValueCountIsMissingLinesNotMemory) {
    // The example's text with only the value count changed: the first time
    // line now lies 2^31 + 108 lines down, far past the text.
    const LineList lines(MakeExport(Example()));
    std::vector<std::string> copy;
    for (std::size_t i = 0; i < lines.size(); ++i) copy.emplace_back(lines[i]);
    for (const char* count : {"2147483647", "$7FFFFFFF"}) {
        copy[26] = std::string(count) + " ;";
        EXPECT_EQ(FailureOf(copy), "Line 2147483757 is missing") << count;
    }
}

TEST(ExtractPeakTrace, MissingTerminatorsAndLines) {
    // Every line reads as 1 by either reader; then one line at a time is spoilt.
    std::vector<std::string> lines(193, "1#;");
    lines[5] = "3 ;";
    lines[26] = "2 ;";
    EXPECT_EQ(FailureOf(lines), "(no error)");

    auto spoilt = lines;
    spoilt[159] = "1 has no semicolon";
    EXPECT_EQ(FailureOf(spoilt), "Line 160 has no ';'");

    spoilt = lines;
    spoilt[144] = "9";
    EXPECT_EQ(FailureOf(spoilt), "Line 145 has no '#'");

    spoilt = lines;
    spoilt.resize(150);
    EXPECT_EQ(FailureOf(spoilt), "Line 160 is missing");
}

TEST(ExtractPeakTrace, BeyondTheOldHundredByHundredLimit) {
    const ExportSpec spec = RandomExportSpec(150, 120, 7);
    const Lines table = Convert(spec, '.');
    ASSERT_EQ(table.size(), 151u);
    EXPECT_EQ(table[0], "time         lambda");
}

TEST(ExtractPeakTrace, StoredValuesPrintAsDoubles) {
    // 0.1 is read at extended precision but stored and printed as a double;
    // 1e-330 underflows to 0 quietly.
    ExportSpec spec;
    spec.times = {"0.1", "1e-330"};
    spec.values = {{"0.30000000000000004", "1"}, {"2", "1"}};
    EXPECT_EQ(Convert(spec), (Lines{"time         lambda", "0,1    0,3", "0    2"}));
}

}  // namespace
}  // namespace quorvel

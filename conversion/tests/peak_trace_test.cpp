#include "conversion/peak_trace.h"

#include <gtest/gtest.h>

#include <functional>

#include "conversion/error.h"
#include "conversion/line_source.h"
#include "conversion/series.h"
#include "conversion/table_writer.h"
#include "test_support/worked_example.h"
#include "tools/export_generator.h"
#include "test_support/wrappers.h"

namespace quorvel {
namespace {

using Lines = std::vector<std::string>;

ExportSpec Example() { return WorkedExample("\n"); }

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
    EXPECT_EQ(ExtractPeakTrace(LinesOf(lines), ','),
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

// The error a conversion ends in, with where it points; "(no error)" when
// it succeeds.
struct Failed {
    std::string message;
    FieldLocation where;
    ErrorKind kind = ErrorKind::Other;
};

Failed FailureOfRead(const std::function<void()>& read) {
    try {
        read();
    } catch (const Error& e) {
        EXPECT_TRUE(e.location().has_value()) << e.what();
        return {e.what(), e.location().value_or(FieldLocation{}), e.kind()};
    }
    return {"(no error)", {}};
}

// Also holds the whole series' read to the same error at the same place.
Failed FailureAt(const LineList& lines, char sep = ',') {
    LineListSource source(lines);
    const Failed failed = FailureOfRead([&] { ExtractTrace(source, sep); });
    const Failed series = FailureOfRead([&] { ReadSeries(source, sep); });
    EXPECT_EQ(series.message, failed.message);
    EXPECT_EQ(series.where.line, failed.where.line);
    EXPECT_EQ(series.where.begin, failed.where.begin);
    EXPECT_EQ(series.where.length, failed.where.length);
    return failed;
}

TEST(ExtractPeakTrace, FailuresNameAndLocateTheFirstBadField) {
    const auto with = [](auto change) {
        ExportSpec spec = Example();
        change(spec);
        return spec;
    };
    // Lines count from 1: the counts stand on lines 6 and 27, record j's time
    // on line 48·j + 64 and its value c on line 48·j + 95 + c. The span is
    // the quoted field as it stands in the line, before '.' turns into ','.
    const struct {
        const char* name;
        ExportSpec spec;
        char sep;
        std::string message;
        long long line;
        std::size_t length;
        ErrorKind kind;
    } cases[] = {
        {"bad record count", with([](ExportSpec& s) { s.recordCountField = "3.5"; }), ',',
         "'3,5' is not a valid integer value", 6, 3, ErrorKind::NotAnInteger},
        {"bad value count", with([](ExportSpec& s) { s.valueCountField = "two"; }), ',',
         "'two' is not a valid integer value", 27, 3, ErrorKind::NotAnInteger},
        {"time of record 2", with([](ExportSpec& s) { s.times[1] = "1.x"; }), ',',
         "'1,x' is not a valid floating point value", 160, 3, ErrorKind::NotAReal},
        {"time before a later bad value", with([](ExportSpec& s) {
             s.times[1] = "oops";
             s.values[1][1] = "bad";
         }),
         ',', "'oops' is not a valid floating point value", 160, 4, ErrorKind::NotAReal},
        {"value under '.' settings", with([](ExportSpec& s) { s.values[0][1] = "9,5"; }), '.',
         "'9,5' is not a valid floating point value", 145, 3, ErrorKind::NotAReal},
        {"beyond the double range", with([](ExportSpec& s) { s.values[1][0] = "1e400"; }), ',',
         "Floating point overflow", 192, 5, ErrorKind::Overflow},
        {"time beyond the double range", with([](ExportSpec& s) { s.times[0] = "-2.5e308"; }), ',',
         "Floating point overflow", 112, 8, ErrorKind::Overflow},
        {"beyond the extended range", with([](ExportSpec& s) { s.values[1][0] = "1e5000"; }), ',',
         "'1e5000' is not a valid floating point value", 192, 6, ErrorKind::NotAReal},
        {"no values per record", with([](ExportSpec& s) { s.valueCountField = "0"; }), ',',
         "'0' is not a valid number of values per record", 27, 1, ErrorKind::BadValueCount},
        {"negative values per record", with([](ExportSpec& s) { s.valueCountField = "-47"; }), ',',
         "'-47' is not a valid number of values per record", 27, 3, ErrorKind::BadValueCount},
        {"more records than lines", with([](ExportSpec& s) { s.recordCountField = "4"; }), ',',
         "Line 208 is missing: the text ends with line 193", 208, 0, ErrorKind::MissingLine},
        {"huge record count", with([](ExportSpec& s) { s.recordCountField = "2147483647"; }), ',',
         "Line 208 is missing: the text ends with line 193", 208, 0, ErrorKind::MissingLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Failure(c.spec, c.sep), c.message);
        const LineList lines(MakeExport(c.spec));
        const Failed failed = FailureAt(lines, c.sep);
        EXPECT_EQ(failed.message, c.message);
        EXPECT_EQ(failed.where.line, c.line);
        EXPECT_EQ(failed.where.begin, 0u);
        EXPECT_EQ(failed.where.length, c.length);
        EXPECT_EQ(failed.kind, c.kind);
    }
}

std::string FailureOf(const std::vector<std::string>& lines) {
    try {
        ExtractPeakTrace(LinesOf(lines), ',');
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
        EXPECT_EQ(FailureOf(copy), "Line 2147483757 is missing: the text ends with line 193") << count;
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
    EXPECT_EQ(FailureOf(spoilt), "Line 160 is missing: the text ends with line 150");

    // A line without its terminator points at the whole line; a missing
    // line at the line past the text, with nothing to select.
    spoilt = lines;
    spoilt[159] = "1 has no semicolon";
    Failed failed = FailureAt(LinesOf(spoilt));
    EXPECT_EQ(failed.where.line, 160);
    EXPECT_EQ(failed.where.length, spoilt[159].size());
    spoilt.resize(150);
    failed = FailureAt(LinesOf(spoilt));
    EXPECT_EQ(failed.where.line, 160);
    EXPECT_EQ(failed.where.length, 0u);
}

TEST(ExtractTrace, GivesTheTableAndWhatTheWindowShowsBesideIt) {
    // Three records of three values; the peak 9 stands in column 2 of
    // record 2. Each value line carries a wavelength after the '#', record
    // 2's other ones than the rest: the export's labels are record 1's.
    ExportSpec spec;
    spec.labels = {"400 nm", "450 nm", "500 nm"};
    spec.times = {"0.5", "1", "1.5"};
    spec.values = {{"1", "4", "2"}, {"3", "9", "-1"}, {"2", "9", "8.25"}};
    const LineList text(MakeExport(spec));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < text.size(); ++i) lines.emplace_back(text[i]);
    const long long stride = 3 + 46;
    for (long long c = 1; c <= 3; ++c) {
        auto& line = lines[static_cast<std::size_t>(stride * 2 + 94 + c)];
        line = line.substr(0, line.find('#')) + "#  " + std::to_string(400 + 100 * c) + ".5 nm \t";
    }
    const LineList edited = LinesOf(lines);
    LineListSource source(edited);
    const PeakTrace trace = ExtractTrace(source, ',', true);

    EXPECT_EQ(trace.scan.recordCount, 4);
    EXPECT_EQ(trace.scan.valueCount, 3);
    EXPECT_EQ(trace.scan.records, 3);
    EXPECT_EQ(trace.scan.peakColumn, 2);
    EXPECT_EQ(trace.scan.peakRecord, 2);
    EXPECT_EQ(trace.scan.peakValue, 9.0);
    EXPECT_EQ(trace.times, (std::vector<double>{0.5, 1, 1.5}));
    EXPECT_EQ(trace.values, (std::vector<double>{4, 9, 9}));
    EXPECT_EQ(trace.peakLabel, "450 nm");
    EXPECT_EQ(trace.peakRow.values, (std::vector<double>{3, 9, -1}));
    EXPECT_EQ(trace.peakRow.labels, (std::vector<std::string>{"400 nm", "450 nm", "500 nm"}));

    EXPECT_EQ(TableLines(trace.times, trace.values, ','), ExtractPeakTrace(edited, ','));
    EXPECT_EQ(TableText(trace.times, trace.values, '.'), "time         lambda\r\n0.5    4\r\n1    9\r\n1.5    9\r\n");
    EXPECT_EQ(TableText(trace.times, trace.values, ',', "\n"), "time         lambda\n0,5    4\n1    9\n1,5    9\n");

    // Without the row asked for, the label still comes along.
    LineListSource again(edited);
    const PeakTrace bare = ExtractTrace(again, ',');
    EXPECT_EQ(bare.peakLabel, "450 nm");
    EXPECT_TRUE(bare.peakRow.values.empty());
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

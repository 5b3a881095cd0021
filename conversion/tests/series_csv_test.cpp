/*
 * Checks the CSV text of a series and of side-by-side traces, against literal strings and by
 * reading the text back. For the round trip, SeriesOf turns a generated export into a series,
 * ParseCsv splits its CSV text into rows of fields, and Number turns the numeric fields back into
 * doubles to compare with the series. ParseCsv and Number report a missing last line end, or a
 * field that is not wholly a number, as test failures of their own.
 */
#include "conversion/series_csv.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "tools/export_generator.h"

namespace quorvel {
namespace {

using Table = std::vector<std::vector<std::string>>;

// A reader of RFC 4180 written from the RFC, not from the writer: quoted
// fields may hold ',', '"' doubled, CR and LF; records end in CR LF or LF.
Table ParseCsv(std::string_view text) {
    Table table;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    // A '"' opens a quoted field only as the field's first character; later, outside quotes, it is
    // kept as text.
    bool atFieldStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote must be tested before the single one, which would end the field at
            // its first half: "a""b" reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && atFieldStart) {
            quoted = true;
            atFieldStart = false;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            atFieldStart = true;
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            // Steps onto the LF, so that CR LF ends one record and not two.
            if (c == '\r') ++i;
            record.push_back(field);
            table.push_back(record);
            record.clear();
            field.clear();
            atFieldStart = true;
        } else {
            // A CR with no LF behind it also lands here and stays in the field.
            field += c;
            atFieldStart = false;
        }
    }
    // Records are stored only at a line end, so anything left over here is missing from the table.
    EXPECT_TRUE(record.empty() && field.empty()) << "the text does not end with a line end";
    return table;
}

double Number(const std::string& field) {
    // NaN equals nothing, so a field that cannot be read also fails the caller's comparison.
    double value = std::numeric_limits<double>::quiet_NaN();
    const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
    EXPECT_TRUE(result.ec == std::errc() && result.ptr == field.data() + field.size()) << field;
    return value;
}

Series SeriesOf(const ExportSpec& spec) {
    const LineList lines(MakeExport(spec));
    LineListSource source(lines);
    return ReadSeries(source, '.');
}

TEST(SeriesCsv, ReadsBackTheSameDoublesAndLabels) {
    ExportSpec spec = RandomExportSpec(25, 6, 3);
    spec.values[0] = {"0.1", "-0", "1.7976931348623157e308", "4.9e-324", "123456789012345678", "-2.5e-300"};
    // The fourth label is empty: its heading is expected to be the column's number, 4.
    spec.labels = {"412.5 nm", "a, b", "say \"hi\"", "", "\"", "x,\"y\",z"};
    const Series series = SeriesOf(spec);
    const std::string text = SeriesCsvText(series);

    const Table table = ParseCsv(text);
    ASSERT_EQ(table.size(), 26u);
    EXPECT_EQ(table[0], (std::vector<std::string>{"time", "412.5 nm", "a, b", "say \"hi\"", "4", "\"", "x,\"y\",z"}));
    // Row 0 is the header, so row j holds record j; times counts from 0, Value from 1.
    for (std::size_t j = 1; j < table.size(); ++j) {
        ASSERT_EQ(table[j].size(), 7u);
        EXPECT_EQ(Number(table[j][0]), series.times[j - 1]);
        for (std::size_t c = 1; c <= 6; ++c) {
            const double value = Number(table[j][c]);
            EXPECT_EQ(value, series.Value(static_cast<long long>(j), static_cast<long long>(c)));
            // -0 == 0 holds, so equality alone would miss a lost sign.
            EXPECT_EQ(std::signbit(value), std::signbit(series.Value(static_cast<long long>(j), static_cast<long long>(c))));
        }
    }
    // Shortest digits, and CR LF line ends.
    EXPECT_EQ(text.substr(text.find("\r\n") + 2, 16), "0.5,0.1,-0,1.797");
}

TEST(SeriesCsv, LineEndsAndAnEmptySeries) {
    Series empty;
    // A value count without labels or records adds no headings.
    empty.valueCount = 3;
    EXPECT_EQ(SeriesCsvText(empty), "time\r\n");
    const Series series = SeriesOf(RandomExportSpec(2, 2, 1));
    const std::string lf = SeriesCsvText(series, "\n");
    EXPECT_EQ(lf.find('\r'), std::string::npos);
    EXPECT_EQ(lf.substr(0, lf.find('\n')), "time,ch 0001 AU,ch 0002 AU");
}

TEST(TracesCsv, TracesSideBySide) {
    const std::vector<double> times{0.5, 1, 2};
    // The second trace is one value short of the three times, so the last row ends in an empty
    // cell.
    const std::vector<CsvTrace> traces{{"column 412 (1184.5 nm)", {1, 2, 3}}, {"mean, \"day 2\"", {0.1, 1e-300}}};
    const std::string text = TracesCsvText(times, traces, "\n");
    EXPECT_EQ(text,
              "time,column 412 (1184.5 nm),\"mean, \"\"day 2\"\"\"\n"
              "0.5,1,0.1\n"
              "1,2,1e-300\n"
              "2,3,\n");
    const Table table = ParseCsv(text);
    EXPECT_EQ(table[0][2], "mean, \"day 2\"");
}

// The series CSV's own cells, which the summaries write otherwise
// (conversion/cell_text.h): a label's end blanks stay unquoted, and a value
// that is not finite is named, never dropped.
TEST(TracesCsv, EndBlanksUnquotedAndNonFiniteValuesNamed) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<CsvTrace> traces{{" fit ", {inf, -inf}}, {"residual\t", {std::nan(""), 0}}};
    EXPECT_EQ(TracesCsvText({1, 2}, traces, "\n"), "time, fit ,residual\t\n1,inf,nan\n2,-inf,0\n");
}

}  // namespace
}  // namespace quorvel

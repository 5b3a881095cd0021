#include "conversion/series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/column_pass.h"
#include "conversion/error.h"
#include "conversion/line_fields.h"
#include "conversion/line_list.h"
#include "conversion/number_text.h"
#include "conversion/peak_trace.h"
#include "conversion/table_writer.h"
#include "loader/export_stream.h"
#include "test_support/wrappers.h"
#include "tools/export_generator.h"

namespace quorvel {
namespace {

Series ReadText(const std::string& text, char sep = ',') {
    const LineList lines(text);
    LineListSource source(lines);
    return ReadSeries(source, sep);
}

// The double a series holds for a field's text: the nearest, as strtod reads it.
double Stored(const std::string& field, char sep) { return StrtodValue(field, sep); }

// How a read ends: its error with where it points, or none.
struct Outcome {
    bool failed = false;
    std::string message;
    FieldLocation where;
    bool operator==(const Outcome& other) const {
        return failed == other.failed && message == other.message && where.line == other.where.line &&
               where.begin == other.where.begin && where.length == other.where.length;
    }
};
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    if (!o.failed) return out << "(no error)";
    return out << o.message << " at " << o.where.line << ":" << o.where.begin << "+" << o.where.length;
}

Outcome OutcomeOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const Error& e) {
        return {true, e.what(), e.location().value_or(FieldLocation{})};
    }
    return {};
}

TEST(ReadSeries, HoldsEveryFieldAsTheFieldReadersReadIt) {
    const struct {
        int records;
        int values;
        std::uint32_t seed;
    } sizes[] = {{1, 1, 1}, {3, 7, 2}, {40, 25, 3}, {200, 3, 4}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.records) + " x " + std::to_string(size.values));
        const ExportSpec spec = RandomExportSpec(size.records, size.values, size.seed);
        const std::string bytes = MakeExport(spec);
        const Series series = ReadText(bytes);
        EXPECT_EQ(series.recordCount, size.records + 1);
        EXPECT_EQ(series.valueCount, size.values);
        ASSERT_EQ(series.records, size.records);
        ASSERT_EQ(series.times.size(), static_cast<std::size_t>(size.records));
        ASSERT_EQ(series.values.size(), static_cast<std::size_t>(size.records * size.values));
        for (int j = 1; j <= size.records; ++j) {
            const auto row = static_cast<std::size_t>(j - 1);
            EXPECT_EQ(series.times[row], Stored(spec.times[row], ','));
            for (int c = 1; c <= size.values; ++c)
                EXPECT_EQ(series.Value(j, c), Stored(spec.values[row][static_cast<std::size_t>(c - 1)], ','))
                    << "record " << j << " column " << c;
        }
        ASSERT_EQ(series.labels.size(), static_cast<std::size_t>(size.values));
        EXPECT_EQ(series.labels.front(), "ch 0001 AU");
        EXPECT_EQ(series.timeUnit, "s");
        EXPECT_EQ(series.valueUnit, "AU");
        EXPECT_TRUE(series.wavelengths.empty());

        // The streaming reader, read forward only through a buffer smaller
        // than a line, gives the same series.
        ExportStream stream(ExportStream::InMemory{bytes}, 7);
        const Series streamed = ReadSeries(stream, ',');
        EXPECT_EQ(streamed.times, series.times);
        EXPECT_EQ(streamed.values, series.values);
        EXPECT_EQ(streamed.labels, series.labels);
    }
}

TEST(ReadSeries, LabelsWavelengthsAndUnitsOfRecordOne) {
    ExportSpec spec;
    spec.times = {"0.5", "1"};
    spec.values = {{"1", "2", "3"}, {"4", "5", "6"}};
    spec.labels = {"  412.5 nm\t", "413,5 nm", "414.5 nm "};
    spec.timeComment = "delay (ps)";
    const Series series = ReadText(MakeExport(spec), ',');
    EXPECT_EQ(series.labels, (std::vector<std::string>{"412.5 nm", "413,5 nm", "414.5 nm"}));
    EXPECT_EQ(series.wavelengths, (std::vector<double>{412.5, 413.5, 414.5}));
    EXPECT_EQ(series.wavelengthUnit, "nm");
    EXPECT_EQ(series.valueUnit, "");
    EXPECT_EQ(series.timeUnit, "ps");
    // Under '.' settings "413,5" is no number: no wavelength axis at all.
    EXPECT_TRUE(ReadText(MakeExport(spec), '.').wavelengths.empty());
}

TEST(ReadSeries, CountsOfOneOrLessGiveAnEmptySeries) {
    for (const char* count : {"0", "1", "-5", "$80000000"}) {
        for (const char* values : {"2", "0", "-3"}) {
            SCOPED_TRACE(std::string(count) + " / " + values);
            ExportSpec spec = RandomExportSpec(2, 2, 1);
            spec.recordCountField = count;
            spec.valueCountField = values;
            const Series series = ReadText(MakeExport(spec));
            EXPECT_EQ(series.records, 0);
            EXPECT_TRUE(series.times.empty());
            EXPECT_TRUE(series.values.empty());
            EXPECT_TRUE(series.labels.empty());
            EXPECT_EQ(PeakColumnOf(series), 0);
            EXPECT_TRUE(TraceAt(series, 5, 2).values.empty());
        }
    }
}

// Every line of a small export spoilt in turn, in every way a field can be
// wrong, and the text cut short after every line: the whole series must
// end exactly as the peak scan does, error and place, read from the lines
// in memory and from the streaming reader.
TEST(ReadSeries, EndsAsThePeakScanDoesOnEverySpoiltLine) {
    ExportSpec base = RandomExportSpec(3, 2, 7);
    base.lineEnd = "\n";
    const LineList baseLines(MakeExport(base));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < baseLines.size(); ++i) lines.emplace_back(baseLines[i]);

    const std::vector<std::string> spoilings = {
        "", "x", "1", "1#", "1 ;", "x#x;x", "1e400#;", "1e400 ;", "9.9.9 ;", "0,5 ;", "0,5#",
        "0 ;", "-1 ;", "1 ;", "2 ;", "4 ;", "5 ;", "2147483647 ;", "$80000000 ;", "x1#1;"};
    std::vector<std::vector<std::string>> texts;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        for (const std::string& spoilt : spoilings) {
            texts.push_back(lines);
            texts.back()[index] = spoilt;
        }
        texts.emplace_back(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(index));
    }

    std::string seen;  // every message met, to show the spoilings reach every kind of failure
    for (const auto& text : texts) {
        std::string bytes;
        for (const auto& line : text) bytes += (bytes.empty() ? "" : "\n") + line;
        const LineList list(bytes);
        for (const char sep : {',', '.'}) {
            LineListSource source(list);
            PeakScan scan;
            const Outcome scanned = OutcomeOf([&] { scan = ScanPeak(source, sep); });
            Series series;
            const Outcome read = OutcomeOf([&] { series = ReadSeries(source, sep); });
            ASSERT_EQ(read, scanned) << "text of " << text.size() << " lines, '" << sep << "'";
            ExportStream stream(ExportStream::InMemory{bytes}, 16);
            ASSERT_EQ(OutcomeOf([&] { ReadSeries(stream, sep); }), scanned);
            if (scanned.failed) {
                seen += scanned.message + "\n";
            } else {
                EXPECT_EQ(PeakColumnOf(series), scan.peakColumn);
            }
        }
    }
    for (const char* kind : {"is missing", "has no ';'", "has no '#'", "is not a valid integer value",
                             "is not a valid floating point value", "Floating point overflow",
                             "is not a valid number of values per record"})
        EXPECT_NE(seen.find(kind), std::string::npos) << kind;
}

// The peak column from the series is the peak scan's, ties and signs included.
TEST(PeakColumnOf, EqualsThePeakScan) {
    using Rows = std::vector<std::vector<std::string>>;
    std::vector<ExportSpec> specs;
    for (const Rows& rows : {
             Rows{{"4", "4", "4"}, {"4", "4", "4"}},           // all equal: column 1
             Rows{{"1", "8", "3"}, {"8", "2", "8"}},           // first of equal peaks, in record order
             Rows{{"1", "2", "8"}, {"8", "1", "1"}},           // record order before column order
             Rows{{"-5", "-1.5", "-3"}, {"-2", "-9", "-1.5"}}, // all negative
             Rows{{"-0", "0", "-0"}},                           // zeros of both signs tie
             Rows{{"0", "-0"}, {"-1e-320", "1e-320"}},         // subnormals
             Rows{{"1e308", "1.7976931348623157e308"}},        // the largest double
             Rows{{"7"}},                                       // one column
         }) {
        ExportSpec spec;
        spec.values = rows;
        for (std::size_t j = 0; j < rows.size(); ++j) spec.times.push_back(std::to_string(j + 1));
        specs.push_back(spec);
    }
    for (std::uint32_t seed = 1; seed <= 20; ++seed)
        specs.push_back(RandomExportSpec(static_cast<int>(seed % 7) + 1, static_cast<int>(seed * 3 % 11) + 1, seed));
    for (const ExportSpec& spec : specs) {
        const LineList lines(MakeExport(spec));
        LineListSource source(lines);
        const PeakScan scan = ScanPeak(source, '.');
        const Series series = ReadSeries(source, '.');
        EXPECT_EQ(PeakColumnOf(series), scan.peakColumn) << spec.values.front().front();
    }
}

Series SmallSeries() {
    // Three records of five values; record 1's values are 1 ... 5.
    ExportSpec spec;
    spec.times = {"0.5", "1", "2"};
    spec.values = {{"1", "2", "3", "4", "5"}, {"0.1", "0.2", "0.3", "0.4", "0.5"}, {"-1", "1e-3", "7", "1e300", "2"}};
    return ReadText(MakeExport(spec), '.');
}

TEST(TraceAt, ColumnOrBandMeanClippedAtTheEdges) {
    const Series series = SmallSeries();
    const struct {
        long long column;
        int halfWidth;
        long long first;
        long long last;
        std::vector<double> values;
    } cases[] = {
        {3, 0, 3, 3, {3, 0.3, 7}},
        {1, 0, 1, 1, {1, 0.1, -1}},
        {3, 1, 2, 4, {3, (0.2L + 0.3L + 0.4L) / 3, (1e-3L + 7 + 1e300L) / 3}},
        {1, 1, 1, 2, {1.5, 0.15, (-1 + 1e-3L) / 2}},
        {5, 2, 3, 5, {4, 0.4, (7 + 1e300L + 2) / 3}},
        {3, 2, 1, 5, {3, 0.3, (-1 + 1e-3L + 7 + 1e300L + 2) / 5}},
        {2, std::numeric_limits<int>::max(), 1, 5, {3, 0.3, (-1 + 1e-3L + 7 + 1e300L + 2) / 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column) + " +- " + std::to_string(c.halfWidth));
        const ColumnTrace trace = TraceAt(series, c.column, c.halfWidth);
        EXPECT_EQ(trace.column, c.column);
        EXPECT_EQ(trace.firstColumn, c.first);
        EXPECT_EQ(trace.lastColumn, c.last);
        EXPECT_EQ(trace.times, (std::vector<double>{0.5, 1, 2}));
        ASSERT_EQ(trace.values.size(), c.values.size());
        // The band is summed from the stored doubles; the expected means
        // above from the decimals: they agree to a rounding.
        for (std::size_t j = 0; j < c.values.size(); ++j)
            EXPECT_NEAR(trace.values[j], c.values[j], std::abs(c.values[j]) * 1e-15) << "record " << j + 1;
    }
    // A band of one column is the column itself, bit for bit.
    for (long long c = 1; c <= 5; ++c) {
        for (long long j = 1; j <= 3; ++j) EXPECT_EQ(TraceAt(series, c, 0).values[static_cast<std::size_t>(j - 1)], series.Value(j, c));
    }
}

TEST(TraceAt, ColumnOutOfRangeAndNegativeBand) {
    const Series series = SmallSeries();
    for (const long long column : {0LL, -1LL, 6LL, std::numeric_limits<long long>::max()}) {
        const Outcome outcome = OutcomeOf([&] { TraceAt(series, column); });
        EXPECT_EQ(outcome.message, "Column " + std::to_string(column) +
                                       " is out of range: the export has 5 values per record");
    }
    EXPECT_THROW(TraceAt(series, 2, -1), std::invalid_argument);
}

TEST(TableText, AtThePeakColumnIsThePeakTable) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        const LineList lines(MakeExport(RandomExportSpec(30, 12, seed)));
        LineListSource source(lines);
        const Series series = ReadSeries(source, ',');
        const ColumnTrace column = TraceAt(series, PeakColumnOf(series));
        const PeakTrace peak = ExtractTrace(source, ',');
        EXPECT_EQ(TableText(column.times, column.values, ',', "\n"), TableText(peak.times, peak.values, ',', "\n"));
    }
}

// A source whose counts claim more values than memory holds, with every
// line there: the series cannot be kept, yet a bad field still comes first.
class EndlessSource final : public LineSource {
public:
    explicit EndlessSource(long long badLine) : badLine_(badLine) {}
    std::optional<std::string_view> Line(long long index) override {
        if (index == 5 || index == 26) return "2147483647 ;";
        if (index == badLine_) return "x ;";
        return "1#;";
    }
    void Rewind() override {}

private:
    long long badLine_;
};

TEST(ReadSeries, ABadFieldComesBeforeOutOfMemory) {
    // The time of record 1 stands on line (2^31 - 1 + 46) + 63, 0-based.
    EndlessSource source(2147483647LL + 46 + 63);
    const Outcome outcome = OutcomeOf([&] { ReadSeries(source, '.'); });
    EXPECT_EQ(outcome.message, "'x' is not a valid floating point value");
    EXPECT_EQ(outcome.where.line, 2147483647LL + 46 + 63 + 1);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The streamed second passes (the batch command's) against the whole
// series (the window's), read forward through a buffer smaller than a line.
TEST(ColumnPasses, StreamedBandsAndRowsAreTheWholeSeries) {
    const std::string bytes = MakeExport(RandomExportSpec(23, 9, 11));
    const Series series = ReadText(bytes, '.');
    ExportStream stream(ExportStream::InMemory{bytes}, 7);
    const PeakScan scan = ScanPeak(stream, '.');
    for (const long long column : {1LL, 5LL, 9LL}) {
        for (const int halfWidth : {0, 1, 3, 20}) {
            const ColumnTrace trace = TraceAt(series, column, halfWidth);
            std::vector<double> times;
            std::vector<double> values;
            ReadColumnBand(stream, scan, trace.firstColumn, trace.lastColumn, '.', [&](double time, double value) {
                times.push_back(time);
                values.push_back(value);
            });
            EXPECT_EQ(times, trace.times);
            EXPECT_EQ(values, trace.values) << column << " +- " << halfWidth;
        }
    }
    EXPECT_EQ(ReadFirstRecordLabels(stream, scan), series.labels);
    EXPECT_EQ(scan.ValueLine(1, 1), (9 + 46) + 95);

    std::vector<std::string> labels;
    std::vector<double> times;
    std::vector<double> values;
    ReadSeriesRows(
        stream, scan, '.', [&](const std::vector<std::string>& first) { labels = first; },
        [&](double time, const std::vector<double>& row) {
            EXPECT_EQ(labels.size(), 9u);  // the labels come before the first row
            times.push_back(time);
            values.insert(values.end(), row.begin(), row.end());
        });
    EXPECT_EQ(labels, series.labels);
    EXPECT_EQ(times, series.times);
    EXPECT_EQ(values, series.values);
}

}  // namespace
}  // namespace quorvel

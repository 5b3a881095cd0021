#include "conversion/export_units.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion/line_list.h"
#include "conversion/matrix_series.h"
#include "conversion/peak_trace.h"
#include "conversion/series.h"
#include "loader/export_stream.h"
#include "tools/export_generator.h"

namespace quorvel {
namespace {

// An export whose header line 24 (0-based 23) reads `unitsLine`.
std::string WithUnitsLine(const std::string& unitsLine)
{
    ExportSpec spec;
    spec.times = {"0.5", "1"};
    spec.values = {{"5", "9"}, {"9", "7"}};
    std::string text = MakeExport(spec);
    const std::string standing = "Units;absorbance";
    const std::size_t at = text.find(standing);
    EXPECT_NE(at, std::string::npos);
    return text.replace(at, standing.size(), unitsLine);
}

TEST(HeaderUnitOf, TheTextOfTheHeadersUnitsLine)
{
    const struct {
        const char* line;
        const char* unit;
    } cases[] = {
        {"Units;absorbance", "absorbance"},
        {"Units; mOD \t", "mOD"},
        {"units;ΔA", "ΔA"},
        {" UNITS ;counts per second", "counts per second"},
        // No unit named: the value axis falls back on the labels' unit.
        {"Units;", ""},
        {"Units", ""},
        {"Unit;absorbance", ""},
        {"Comment;Units;absorbance", ""},
        // No axis title: a control character, or a line of 41 bytes.
        {"Units;abs\x01orbance", ""},
        {"Units;12345678901234567890123456789012345678901", ""},
        {"Units;1234567890123456789012345678901234567890", "1234567890123456789012345678901234567890"},
    };
    for (const auto& c : cases) {
        const LineList lines(WithUnitsLine(c.line));
        LineListSource source(lines);
        EXPECT_EQ(HeaderUnitOf(source), c.unit) << c.line;
    }
}

TEST(HeaderUnitOf, OnlyTheHeaderCounts)
{
    // The same line among the records is a record's filler, not the header.
    std::string text = WithUnitsLine("Smoothing;none");
    const std::size_t filler = text.find("Record;");
    ASSERT_NE(filler, std::string::npos);
    text.replace(filler, 7, "Units;mOD");
    const LineList lines(text);
    LineListSource source(lines);
    EXPECT_EQ(HeaderUnitOf(source), "");
    // A text shorter than the header: read as far as it goes.
    const LineList shortText(std::string("Units;mOD\r\n"));
    LineListSource shortSource(shortText);
    EXPECT_EQ(HeaderUnitOf(shortSource), "mOD");
}

TEST(AxisTitles, FromTheExportsUnits)
{
    const struct {
        const char* header;
        const char* labels;
        const char* title;
    } values[] = {
        {"absorbance", "AU", "absorbance"},
        {"absorbance", "", "absorbance"},
        {"", "AU", "value [AU]"},
        {"", "", "value"},
    };
    for (const auto& c : values)
        EXPECT_EQ(ValueAxisTitle(c.header, c.labels), c.title) << c.header << " / " << c.labels;
    EXPECT_EQ(TimeAxisTitle("ps"), "time [ps]");
    EXPECT_EQ(TimeAxisTitle(""), "time");
}

TEST(ExportUnits, TheTraceAndTheSeriesCarryThem)
{
    ExportSpec spec;
    spec.times = {"0.5", "1"};
    spec.values = {{"5", "9"}, {"9", "7"}};
    spec.timeComment = "delay (ps)";
    const std::string text = MakeExport(spec);
    const LineList lines(text);
    LineListSource source(lines);
    const PeakTrace trace = ExtractTrace(source, '.', /*withPeakRow=*/true);
    EXPECT_EQ(trace.timeUnit, "ps");
    EXPECT_EQ(trace.headerUnit, "absorbance");
    EXPECT_EQ(trace.labelUnit, "AU");
    const Series series = ReadSeries(source, '.');
    EXPECT_EQ(series.headerUnit, "absorbance");
    EXPECT_EQ(series.valueUnit, "AU");
    // Read forward only, through a buffer smaller than a line: the same.
    ExportStream stream(ExportStream::InMemory{text}, 7);
    const PeakTrace streamed = ExtractTrace(stream, '.');
    EXPECT_EQ(streamed.timeUnit, "ps");
    EXPECT_EQ(streamed.headerUnit, "absorbance");
    EXPECT_EQ(streamed.times, trace.times);
    // A matrix has no header: its trace takes the series' units.
    const LineList matrix(std::string("time [ps],400,500\n0.5,1,2\n1,3,4\n"));
    LineListSource matrixSource(matrix);
    const PeakTrace matrixTrace = ExtractAnyTrace(matrixSource, '.', true);
    EXPECT_EQ(matrixTrace.timeUnit, "ps");
    EXPECT_EQ(matrixTrace.headerUnit, "");
}

}  // namespace
}  // namespace quorvel

/*
 * Checks that a time-by-wavelength series reads the same whether it comes as an export, a
 * delimited matrix or an ASCII matrix. Text goes through ExportBytesToLines into a LineListSource,
 * then SeriesFileLayoutOf names the layout and ReadAnySeries gives the Series; one test feeds an
 * ExportStream instead. Tables of small texts fix the accepted forms and the exact place and
 * wording of errors. Generated exports are then written out with SeriesCsvText and SeriesAsciiText
 * and read back, so writer and reader are held to each other, and the peak trace of a matrix is
 * compared with that of its export.
 */
#include "conversion/matrix_series.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/error.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"
#include "conversion/series_csv.h"
#include "loader/export_loader.h"
#include "loader/export_stream.h"
#include "tools/export_generator.h"

namespace quorvel {
namespace {

// The text as a file of those bytes reaches the conversion.
Series Read(const std::string& bytes, char sep = '.') {
    const LineList lines = ExportBytesToLines(bytes);
    LineListSource source(lines);
    // The tests keep the default '.', yet matrix cells such as 0,5 are expected to read as 0.5:
    // the decimal mark of a matrix is found from its text, not taken from this argument.
    return ReadAnySeries(source, sep);
}

// Asks for the layout alone, without reading the values, so a wrong guess at the layout shows
// apart from a wrong value.
SeriesFileLayout LayoutOf(const std::string& bytes) {
    const LineList lines = ExportBytesToLines(bytes);
    LineListSource source(lines);
    return SeriesFileLayoutOf(source);
}

// "LINE:BEGIN+LENGTH: message", or "message" for an error without a place,
// or "read" when there is no error.
std::string FailureOf(const std::string& bytes) {
    // Only Error is turned into text. An exception of another type passes through and fails the
    // test that called this.
    try {
        Read(bytes);
    } catch (const Error& e) {
        // Errors about the file as a whole, such as an Intervalnr that disagrees with the axis,
        // carry no location and must not be given one here.
        if (!e.location()) return e.what();
        const FieldLocation& at = *e.location();
        return std::to_string(at.line) + ":" + std::to_string(at.begin) + "+" + std::to_string(at.length) + ": " +
               e.what();
    }
    return "read";
}

// What a Series must hold after reading, filled in by position in the tables, so the order of
// these fields matters.
struct Expected {
    std::vector<double> times;
    // Row by row in time order of the file: all columns of the first record, then those of the
    // second.
    std::vector<double> values;
    std::vector<std::string> labels;
    // Empty where the labels do not give numbers, as with columns named a and b; the labels
    // themselves are kept even then.
    std::vector<double> wavelengths;
    std::string timeUnit;
    std::string wavelengthUnit;
};

TEST(MatrixSeries, EachLayoutAndSeparatorGivesTheValuesWritten) {
    const struct {
        const char* name;
        std::string text;
        SeriesFileLayout layout;
        Expected expected;
    } cases[] = {
        {"comma, as --matrix writes it", "time,400 nm,500 nm\r\n0.5,1,2\r\n1,3,4\r\n",
         SeriesFileLayout::DelimitedMatrix, {{0.5, 1}, {1, 2, 3, 4}, {"400 nm", "500 nm"}, {400, 500}, "", "nm"}},
        {"comma, quoted labels with a comma, a quote and a line break",
         "\"time_ps\\nm\",\"400, a\",\"5\"\"x\",\"6\ny\"\n-1e-3,1,2,3\n",
         SeriesFileLayout::DelimitedMatrix,
         {{-1e-3}, {1, 2, 3}, {"400, a", "5\"x", "6\ny"}, {}, "ps", "nm"}},
        {"comma, quoted numbers, blanks around cells and an empty corner", ",410,420\n \"0\" , 1.5 ,\"2.5\"\n",
         SeriesFileLayout::DelimitedMatrix, {{0}, {1.5, 2.5}, {"410", "420"}, {410, 420}, "", ""}},
        {"tab", "time [s]\t400\t500\n0\t1.5\t-2.5\n2\t3E2\t4e-1\n", SeriesFileLayout::DelimitedMatrix,
         {{0, 2}, {1.5, -2.5, 300, 0.4}, {"400", "500"}, {400, 500}, "s", ""}},
        {"tab, decimal commas", "t\t400,5\n0,25\t1,5\n", SeriesFileLayout::DelimitedMatrix,
         {{0.25}, {1.5}, {"400,5"}, {400.5}, "", ""}},
        {"semicolon, decimal commas", "t (ps);400,5 nm;500 nm\n0,5;1,25;2\n1;-3;4,0\n",
         SeriesFileLayout::DelimitedMatrix,
         {{0.5, 1}, {1.25, 2, -3, 4}, {"400,5 nm", "500 nm"}, {400.5, 500}, "ps", "nm"}},
        {"semicolon, decimal points", "time;1;2\n0.5;1.5;2.5\n", SeriesFileLayout::DelimitedMatrix,
         {{0.5}, {1.5, 2.5}, {"1", "2"}, {1, 2}, "", ""}},
        {"runs of blanks, the corner left out", "    400    500\n  0.5  1  2\n  1\t3   4  \n",
         SeriesFileLayout::DelimitedMatrix, {{0.5, 1}, {1, 2, 3, 4}, {"400", "500"}, {400, 500}, "", ""}},
        {"runs of blanks, decimal commas", "time 400 500\n0,5 1,5 2,5\n", SeriesFileLayout::DelimitedMatrix,
         {{0.5}, {1.5, 2.5}, {"400", "500"}, {400, 500}, "", ""}},
        {"labels without numbers, duplicate and unsorted times kept, blank lines at the end",
         "time,a,b\n2,1,2\n1,3,4\n1,5,6\n\n \n", SeriesFileLayout::DelimitedMatrix,
         {{2, 1, 1}, {1, 2, 3, 4, 5, 6}, {"a", "b"}, {}, "", ""}},
        {"ASCII, wavelength explicit, the axis wrapped",
         "title\ncomment\nWavelength explicit\nIntervalnr 3\n400 450\n\t500\n0 1 2 3\n1.5 9.99999978E-03 5 6\n",
         SeriesFileLayout::AsciiMatrix,
         {{0, 1.5}, {1, 2, 3, 9.99999978E-03, 5, 6}, {"400", "450", "500"}, {400, 450, 500}, "", ""}},
        {"ASCII, time explicit: each line a wavelength",
         "t\nc\n  TIME EXPLICIT  \n intervalnr\t2\n0.0E+00 1.0E+00\n400 1 2\n500 3 4\n600 5 6\n\n",
         SeriesFileLayout::AsciiMatrix,
         {{0, 1}, {1, 3, 5, 2, 4, 6}, {"400", "500", "600"}, {400, 500, 600}, "", ""}},
        {"ASCII, units in the comment as Quorvel writes them",
         "Quorvel series\r\ntime [ps] \\ wavelength [nm]\r\nWavelength explicit\r\nIntervalnr 1\r\n400\r\n1\t2\r\n",
         SeriesFileLayout::AsciiMatrix, {{1}, {2}, {"400"}, {400}, "ps", "nm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout is checked before the read, so that a text taken for another layout is
        // reported as such even if the read then throws.
        EXPECT_EQ(LayoutOf(c.text), c.layout);
        const Series s = Read(c.text);
        EXPECT_EQ(s.times, c.expected.times);
        EXPECT_EQ(s.values, c.expected.values);
        EXPECT_EQ(s.labels, c.expected.labels);
        EXPECT_EQ(s.wavelengths, c.expected.wavelengths);
        EXPECT_EQ(s.timeUnit, c.expected.timeUnit);
        EXPECT_EQ(s.wavelengthUnit, c.expected.wavelengthUnit);
        EXPECT_EQ(s.records, static_cast<long long>(c.expected.times.size()));
        // The record count keeps the convention of an export's header, one more than the records
        // that hold values, so code written for exports can use a matrix series unchanged.
        EXPECT_EQ(s.recordCount, s.records + 1);
        EXPECT_EQ(s.valueCount, static_cast<std::int32_t>(c.expected.labels.size()));
    }
}

TEST(MatrixSeries, BadFilesGiveOneLocatedErrorEach) {
    const std::string ascii = "title\ncomment\nTime explicit\n";
    const struct {
        std::string text;
        std::string failure;
    } cases[] = {
        // Ragged lines, either way.
        {"time,1,2\n0,1,2\n1,1\n", "3:0+3: Line 3 has 1 value; the first line names 2 columns"},
        {"time,1\n0,1,2\n", "2:0+5: Line 2 has 2 values; the first line names 1 column"},
        {"time\t1\t2\n0\t1\t2\t\n", "2:6+0: '' is not a valid floating point value"},
        {"time\t1\t2\n0\t\t2\n", "2:2+0: '' is not a valid floating point value"},
        {"t 1 2\n0 1 2\n1 1 2 3\n", "3:0+7: Line 3 has 3 values; the first line names 2 columns"},
        // Cells that are not numbers, at their place in the line.
        {"time,1,2\n0,1,x\n", "2:4+1: 'x' is not a valid floating point value"},
        {"time,1,2\n0,,2\n", "2:2+0: '' is not a valid floating point value"},
        {"time,1\n0,nan\n", "2:2+3: 'nan' is not a valid floating point value"},
        {"time;1\n0;-Infinity\n", "2:2+9: '-Infinity' is not a valid floating point value"},
        {"time,1\n0,inf\n", "2:2+3: 'inf' is not a valid floating point value"},
        {"time,1\n0,1e999\n", "2:2+5: Floating point overflow"},
        {"time,1\n0,1,5\n", "2:0+5: Line 2 has 2 values; the first line names 1 column"},
        // A header alone, a blank line among the rows.
        {"time,400,500\n", "2:0+0: Line 2 is missing: the text ends with line 1"},
        {"time,1\n0,1\n\n2,3\n", "3:0+0: Line 3 is empty"},
        // The ASCII layout.
        {ascii + "Intervalnr 3\n1 2\n400 1 2 3\n", "Intervalnr says 3 times; line 5 holds 2"},
        {ascii + "Intervalnr 2\n1 2 3\n400 1 2\n", "Intervalnr says 2 times; line 5 holds 3"},
        {ascii + "Intervalnr 4\n1 2\n3\n", "Intervalnr says 4 times; lines 5-6 hold 3"},
        {ascii + "Intervalnr 2\n", "5:0+0: Line 5 is missing: the text ends with line 4"},
        {ascii + "Intervalnr 2\n1 2\n", "6:0+0: Line 6 is missing: the text ends with line 5"},
        {ascii + "Intervalnr 2\n1 2\n400 1 x\n", "6:6+1: 'x' is not a valid floating point value"},
        {ascii + "Intervalnr 2\n1 nan\n400 1 2\n", "5:2+3: 'nan' is not a valid floating point value"},
        {ascii + "Intervalnr 2\n1 2\n400 1\n", "6:0+5: Line 6 has 1 value; Intervalnr says 2 times"},
        {"a\nb\nWavelength explicit\nIntervalnr 2\n400 500\n0 1 2 3\n",
         "6:0+7: Line 6 has 3 values; Intervalnr says 2 wavelengths"},
        {ascii + "Intervalnr 2\n1 2\n400 1 2\n\n500 1 2\n", "7:0+0: Line 7 is empty"},
        {ascii + "Intervalnr x\n", "4:11+1: 'x' is not a valid integer value"},
        {ascii + "Intervalnr 0\n", "4:11+1: '0' is not a valid number of times"},
        {ascii + "Points 3\n", "4:0+8: Line 4 is not 'Intervalnr N', N the number of times"},
        // Not a matrix: read as an export, with the export's messages.
        {"", "6:0+0: Line 6 is missing: the file is empty"},
        {"time\n", "6:0+0: Line 6 is missing: the text ends with line 1"},
        {"a;b\nc;d\n", "6:0+0: Line 6 is missing: the text ends with line 2"},
        {"time,1\nx,1\n", "6:0+0: Line 6 is missing: the text ends with line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FailureOf(c.text), c.failure);
    }
}

// One rule for a quoted cell wherever it stands: the same quote forms as a
// label in the header and as a value in a row. Text after a closing quote
// is refused at its line and column, never kept or dropped.
TEST(MatrixSeries, QuotedCellsFollowOneRuleInTheHeaderAndTheRows) {
    // Each form is tried twice, once as a column label and once as a value. The same form can be a
    // good label and a bad value: "a""b" names a column but is no number.
    const struct {
        const char* form;
        // An empty string here, and in row, means that the text must read without an error; label
        // and value are looked at only then.
        std::string header;   // "time,<form>\n0,1\n", or the error
        std::string row;      // "time,1\n0,<form>\n" (or ';' and decimal commas), or the error
        std::string label;    // the label read, where it reads
        double value;         // the value read, where it reads
    } cases[] = {
        {"\"1\"999", "1:8+1: Line 1, column 9: text after the closing quote of a quoted cell",
         "2:5+1: Line 2, column 6: text after the closing quote of a quoted cell", "", 0},
        {"\"1\" ", "", "", "1", 1},
        {" \"1\"\t", "", "", "1", 1},
        {"\"\"", "", "2:2+0: '' is not a valid floating point value", "", 0},
        {"\"a\"\"b\"", "", "2:2+3: 'a\"b' is not a valid floating point value", "a\"b", 0},
        {"\"1,5\"", "", "", "1,5", 1.5},
        {"\"1,5\"9", "1:10+1: Line 1, column 11: text after the closing quote of a quoted cell",
         "2:7+1: Line 2, column 8: text after the closing quote of a quoted cell", "", 0},
        {"1\"2\"", "1:6+1: Line 1, column 7: a quote inside a cell that does not begin with one",
         "2:3+1: Line 2, column 4: a quote inside a cell that does not begin with one", "", 0},
        // A header whose quote never closes runs on to the text's end: no
        // matrix, and the export's reader names what it misses.
        {"\"1", "6:0+0: Line 6 is missing: the text ends with line 2",
         "2:2+1: Line 2, column 3: a quote that is never closed", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        // "1,5" is a decimal comma: a semicolon file; the rest in a comma file.
        const bool semicolon = std::string(c.form).find(',') != std::string::npos;
        // The form "1,5" must reach the reader as one number, which a comma file would allow only
        // inside quotes, so any form with a comma is tried in a semicolon file.
        const std::string sep = semicolon ? ";" : ",";
        const std::string header = "time" + sep + c.form + "\n0" + sep + "1\n";
        const std::string row = "time" + sep + "1\n0" + sep + c.form + "\n";
        if (c.header.empty()) {
            EXPECT_EQ(Read(header).labels, std::vector<std::string>{c.label});
        } else {
            EXPECT_EQ(FailureOf(header), c.header);
        }
        if (c.row.empty()) {
            EXPECT_EQ(Read(row).values, std::vector<double>{c.value});
        } else {
            EXPECT_EQ(FailureOf(row), c.row);
        }
    }
    // A header cell that runs on over lines is placed in the line at fault;
    // columns count characters, not bytes.
    EXPECT_EQ(FailureOf("\"t\nps\"x,1\n0,1\n"),
              "2:3+1: Line 2, column 4: text after the closing quote of a quoted cell");
    // The two places differ in unit as well as in base: the 9 stands at byte offset 6, as é takes
    // two bytes, and is the sixth character of the line, so both happen to show 6.
    EXPECT_EQ(FailureOf("time,1\n0,\"é\"9\n"),
              "2:6+1: Line 2, column 6: text after the closing quote of a quoted cell");
    // The peak column is not moved by a cell cut short: the row is refused.
    EXPECT_EQ(FailureOf("time,1,2\n0,\"1\"999,5\n"),
              "2:5+1: Line 2, column 6: text after the closing quote of a quoted cell");
}

// Guards the detection from the other side: an export contains semicolons and numbers too, and
// must not be claimed by one of the matrix layouts.
TEST(MatrixSeries, ExportsStayExports) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const std::string text = MakeExport(RandomExportSpec(3, 4, seed));
        ASSERT_EQ(LayoutOf(text), SeriesFileLayout::Export) << seed;
    }
}

// An export -> CSV -> read -> CSV gives the same bytes, and so does the
// ASCII layout; the series read back is the export's.
TEST(MatrixSeries, RoundTripsGiveTheSameBytesAndSeries) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        // The sizes run through 1 to 7 and 1 to 5. As 7 and 5 share no factor, the first 35 seeds
        // meet every pair once; seed 9, for one, gives 3 and 5.
        ExportSpec spec = RandomExportSpec(1 + static_cast<int>(seed % 7), 1 + static_cast<int>(seed % 5), seed);
        // Even seeds add a label with a number and a unit for each column, 400.5 nm, 410.5 nm and
        // so on, so that wavelengths and their unit are carried through the round trip as well.
        if (seed % 2 == 0)
            for (std::size_t c = 0; c < spec.values[0].size(); ++c)
                spec.labels.push_back(std::to_string(400 + 10 * c).append(".5 nm"));
        const Series exported = Read(MakeExport(spec));
        // An empty series would make the comparisons below pass without testing anything.
        ASSERT_GT(exported.records, 0);

        const std::string csv = SeriesCsvText(exported);
        const Series fromCsv = Read(csv);
        // Comparing bytes is stricter than comparing values alone: it also catches a label quoted
        // differently or a number written with other digits the second time.
        EXPECT_EQ(SeriesCsvText(fromCsv), csv);
        EXPECT_EQ(fromCsv.times, exported.times);
        EXPECT_EQ(fromCsv.values, exported.values);
        EXPECT_EQ(fromCsv.labels, exported.labels);
        EXPECT_EQ(fromCsv.wavelengths, exported.wavelengths);
        EXPECT_EQ(fromCsv.wavelengthUnit, exported.wavelengthUnit);

        // Written from the series read back from CSV, not from the export, so a loss in either
        // step shows up in the comparisons with the export below.
        const std::string ascii = SeriesAsciiText(fromCsv);
        const Series fromAscii = Read(ascii);
        EXPECT_EQ(SeriesAsciiText(fromAscii), ascii);
        EXPECT_EQ(fromAscii.times, exported.times);
        EXPECT_EQ(fromAscii.values, exported.values);
        // The ASCII axis line holds bare numbers, with the units in the comment line, so labels
        // are not compared here, and wavelengths only where the export had them.
        if (!exported.wavelengths.empty()) {
            EXPECT_EQ(fromAscii.wavelengths, exported.wavelengths);
            EXPECT_EQ(fromAscii.wavelengthUnit, exported.wavelengthUnit);
        }
    }
}

TEST(MatrixSeries, StreamedFileReadsAsTheTextDoes) {
    // Lines longer than the stream's buffer, as a wide matrix has.
    std::string csv = "time";
    // The header comes to 1996 characters before its line break, close to four buffers of 512, so
    // a single line has to be put together from several pieces.
    for (int c = 1; c <= 300; ++c) {
        csv += ',';
        csv += std::to_string(c);
        csv += " nm";
    }
    csv += "\r\n";
    for (int t = 0; t < 40; ++t) {
        csv += std::to_string(t);
        for (int c = 1; c <= 300; ++c) {
            csv += ',';
            // Each cell gets its own value, as the column number stays below 1000: time 2, column
            // 7 is 2007.25. A piece lost, repeated or swapped at a buffer's edge therefore changes
            // the result. The .25 is exact in binary, so equality can be tested.
            csv += std::to_string(t * 1000 + c);
            csv += ".25";
        }
        csv += "\r\n";
    }
    const Series whole = Read(csv);
    ExportStream stream(ExportStream::InMemory{csv}, 512);
    // The same stream is used for the layout and then for the read, so ReadAnySeries has to start
    // again from the first line after the detection has moved on.
    EXPECT_EQ(SeriesFileLayoutOf(stream), SeriesFileLayout::DelimitedMatrix);
    const Series streamed = ReadAnySeries(stream, '.');
    EXPECT_EQ(streamed.values, whole.values);
    EXPECT_EQ(streamed.times, whole.times);
    EXPECT_EQ(streamed.labels, whole.labels);
    // Two equal but short results would pass the comparisons above; the count shows that every
    // cell arrived.
    EXPECT_EQ(whole.values.size(), 40u * 300u);
    // The text built by hand is also exactly what the writer gives: time in the corner, labels
    // unquoted, CR LF after each line.
    EXPECT_EQ(SeriesCsvText(whole), csv);
}

// OK in the window on a matrix: the export's peak-column result, field by
// field, from the CSV and the ASCII layout of the same series.
TEST(MatrixSeries, ThePeakTraceOfAMatrixIsTheExports) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        ExportSpec spec = RandomExportSpec(1 + static_cast<int>(seed % 6), 1 + static_cast<int>(seed % 4), seed);
        // Copies the first value into the last cell. Where that value is the peak it now stands
        // twice, and the matrix must settle on the same column and record as the export does.
        if (seed % 3 == 0) spec.values.back().back() = spec.values.front().front();  // ties
        const std::string text = MakeExport(spec);
        const LineList lines = ExportBytesToLines(text);
        LineListSource source(lines);
        // The reference comes from ExtractTrace on the export itself, while the matrices go
        // through ExtractAnyTrace, which has to recognise the layout first.
        const PeakTrace wanted = ExtractTrace(source, '.', true);
        const Series series = Read(text);
        // Both texts are made from the one series read from the export, so a difference below
        // points to the writing or reading of a matrix, not to its source.
        for (const std::string& matrix : {SeriesCsvText(series), SeriesAsciiText(series)}) {
            const LineList matrixLines = ExportBytesToLines(matrix);
            LineListSource matrixSource(matrixLines);
            const PeakTrace got = ExtractAnyTrace(matrixSource, '.', true);
            EXPECT_EQ(got.scan.recordCount, wanted.scan.recordCount);
            EXPECT_EQ(got.scan.valueCount, wanted.scan.valueCount);
            EXPECT_EQ(got.scan.records, wanted.scan.records);
            EXPECT_EQ(got.scan.peakColumn, wanted.scan.peakColumn);
            EXPECT_EQ(got.scan.peakRecord, wanted.scan.peakRecord);
            EXPECT_EQ(got.scan.peakValue, wanted.scan.peakValue);
            EXPECT_EQ(got.times, wanted.times);
            EXPECT_EQ(got.values, wanted.values);
            EXPECT_EQ(got.peakRow.values, wanted.peakRow.values);
        }
        // Labels are checked through the CSV only, since the ASCII layout does not keep them as
        // written. This also covers PeakTraceOf, which starts from a series already read instead
        // of from lines.
        const PeakTrace fromCsv = PeakTraceOf(Read(SeriesCsvText(series)), true);
        EXPECT_EQ(fromCsv.peakLabel, wanted.peakLabel);
        EXPECT_EQ(fromCsv.peakRow.labels, wanted.peakRow.labels);
    }
}

// The corner cell is split at the backslash, the time's part before it and the wavelength's after
// it. A unit is taken from square brackets, from round ones or after an underscore, and nm may
// stand alone as in time_ps\nm. A plain name such as wavelength gives an empty unit, not an error.
TEST(MatrixSeries, CornerUnits) {
    const struct {
        const char* corner;
        const char* time;
        const char* wavelength;
    } cases[] = {
        {"time", "", ""},           {"time [ps]", "ps", ""},          {"time_ps\\nm", "ps", "nm"},
        {"t (s) \\ wavelength [nm]", "s", "nm"}, {"time \\ wavelength", "", ""}, {"", "", ""},
        {"delay_fs\\lambda_nm", "fs", "nm"},
    };
    for (const auto& c : cases) {
        const CornerUnits units = CornerUnitsOf(c.corner);
        EXPECT_EQ(units.timeUnit, c.time) << c.corner;
        EXPECT_EQ(units.wavelengthUnit, c.wavelength) << c.corner;
    }
}

}  // namespace
}  // namespace quorvel

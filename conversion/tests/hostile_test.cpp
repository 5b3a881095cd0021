// Exports built to break the loader and the conversion. Each row ends in
// the exact table or the exact error: no crash, no hang, no partial table,
// and memory in proportion to the input, whatever its counts claim.

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/error.h"
#include "test_support/worked_example.h"
#include "tools/export_generator.h"
#include "loader/export_loader.h"
#include "loader/export_stream.h"
#include "conversion/line_list.h"
#include "conversion/peak_trace.h"
#include "conversion/series.h"
#include "conversion/table_writer.h"
#include "test_support/wrappers.h"

namespace quorvel {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// The worked example with LF line ends.
ExportSpec Example() { return WorkedExample("\n"); }
const Lines kExampleTable{"time         lambda", "0,5    9", "1    7"};
const Lines kHeaderAlone{"time         lambda"};

std::string ExampleWith(const std::function<void(ExportSpec&)>& change) {
    ExportSpec series = Example();
    change(series);
    return MakeExport(series);
}

std::string ExampleWithLine(long long index, std::string_view line) {
    return WithLine(MakeExport(Example()), index, line);
}

std::string Crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The text as a rich-text document, one paragraph per line, on one source
// line: read as plain text instead it is a single line.
std::string RichText(std::string_view text, std::string_view open = "", std::string_view close = "") {
    std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Courier New;}}\\f0 ";
    out += open;
    for (char c : text) {
        if (c == '\n') {
            out += "\\par ";
        } else {
            if (c == '\\' || c == '{' || c == '}') out += '\\';
            out += c;
        }
    }
    out += close;
    return out + "}";
}

// A million lines that read as "1" in either field; the counts claim
// 2^31 - 2 records of one value. Each record takes 47 lines; record 21275
// has its time on line 999988 and its value on line 1000020, one of the
// first lines past the text (0-based).
std::string MillionLinesClaimingHugeCounts() {
    std::string text;
    text.reserve(4'000'000);
    for (int line = 0; line < 1'000'000; ++line) {
        if (line != 0) text += '\n';
        text += line == 5 ? "2147483647 ;" : line == 26 ? "1 ;" : "1#;";
    }
    return text;
}

enum class Route {
    Text,    // the bytes are the pane's text
    Loader,  // the bytes are a file's: loaded, then converted
};

struct HostileCase {
    std::string name;
    std::function<std::string()> bytes;  // built when the row runs: some take megabytes
    Route route;
    Lines table;        // the table, when the export reads
    std::string error;  // else the message
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

HostileCase Table(std::string name, std::function<std::string()> bytes, Route route, Lines table) {
    return {std::move(name), std::move(bytes), route, std::move(table), {}};
}
HostileCase Fails(std::string name, std::function<std::string()> bytes, Route route, std::string error) {
    return {std::move(name), std::move(bytes), route, {}, std::move(error)};
}

std::vector<HostileCase> Counts() {
    const auto countLine = [](long long index, std::string field) {
        return [=] { return ExampleWithLine(index, field + " ; count"); };
    };
    return {
        // 2^31 - 2 records: the third one's time line is past the text.
        Fails("RecordCountInt32Max", countLine(5, "2147483647"), Route::Text, "Line 208 is missing: the text ends with line 193"),
        Table("RecordCountInt32Min", countLine(5, "-2147483648"), Route::Text, kHeaderAlone),
        Table("RecordCountHexSignBit", countLine(5, "$80000000"), Route::Text, kHeaderAlone),
        Fails("RecordCountPastInt32", countLine(5, "2147483648"), Route::Text,
              "'2147483648' is not a valid integer value"),
        Table("RecordCountHex", countLine(5, "0x3"), Route::Text, kExampleTable),
        Fails("RecordCountHexFloat", countLine(5, "0x1p1"), Route::Text, "'0x1p1' is not a valid integer value"),
        // The first time line, 2^31 + 108, in 64-bit arithmetic: never a
        // wrapped index that happens to exist.
        Fails("ValueCountInt32Max", countLine(26, "2147483647"), Route::Text, "Line 2147483757 is missing: the text ends with line 193"),
        Fails("ValueCountInt32Min", countLine(26, "-2147483648"), Route::Text,
              "'-2147483648' is not a valid number of values per record"),
        Fails("ValueCountHexSignBit", countLine(26, "$80000000"), Route::Text,
              "'-2147483648' is not a valid number of values per record"),
        Fails("ValueCountFarBeyondText", countLine(26, "100000000"), Route::Text, "Line 100000110 is missing: the text ends with line 193"),
        Fails("MillionLinesClaimingHugeCounts", MillionLinesClaimingHugeCounts, Route::Text,
              "Line 1000021 is missing: the text ends with line 1000000"),
    };
}

std::vector<HostileCase> LongLines() {
    static const std::string kLongLastLine = "7#" + std::string(99'998, 'x');
    return {
        // The time field padded with spaces to a 100 000-character line.
        Table("TimeLineOf100kWithTerminator",
              [] { return ExampleWithLine(111, "0.5" + std::string(99'995, ' ') + " ;"); }, Route::Text,
              kExampleTable),
        Fails("TimeLineOf100kWithoutTerminator", [] { return ExampleWithLine(111, std::string(100'000, '5')); },
              Route::Text, "Line 112 has no ';'"),
        Fails("ValueLineOf100kWithoutTerminator", [] { return ExampleWithLine(144, std::string(100'000, '9')); },
              Route::Text, "Line 145 has no '#'"),
        // The last line of the text, 100 000 characters, with and without a
        // line break after it, in a file with CR LF line ends.
        Table("LastLineOf100kWithLineBreak", [] { return Crlf(ExampleWithLine(192, kLongLastLine)); },
              Route::Loader, kExampleTable),
        Table("LastLineOf100kWithoutLineBreak",
              [] {
                  std::string text = ExampleWithLine(192, kLongLastLine);
                  text.pop_back();
                  return Crlf(text);
              },
              Route::Loader, kExampleTable),
        Fails("ValueOf100kDigits", [] { return ExampleWithLine(144, "1" + std::string(99'999, '0') + "#"); },
              Route::Text, "'1" + std::string(99'999, '0') + "' is not a valid floating point value"),
    };
}

std::vector<HostileCase> Encodings() {
    return {
        // NUL bytes are kept as the pane would show them; a message that
        // quotes one shows it as U+2400 rather than end there.
        Table("NulInFiller", [] { return Crlf(ExampleWithLine(2, "Sample\0;blank\0"s)); }, Route::Loader,
              kExampleTable),
        Fails("NulInValue", [] { return Crlf(ExampleWith([](ExportSpec& s) { s.values[0][1] = "9\0"s; })); },
              Route::Loader, "'9\xE2\x90\x80' is not a valid floating point value"),
        Fails("NulInRecordCount", [] { return Crlf(ExampleWithLine(5, "3\0 ;"s)); }, Route::Loader,
              "'3\xE2\x90\x80' is not a valid integer value"),
        // Not UTF-8, so the file is Windows-1252: the padding before the
        // ';' is one character, the micro sign, and goes whole.
        Table("Windows1252PaddingCharacter", [] { return Crlf(ExampleWithLine(111, "0.5\xB5; \xB0" "C")); },
              Route::Loader, kExampleTable),
        Fails("InvalidUtf8InValue", [] { return Crlf(ExampleWith([](ExportSpec& s) { s.values[1][1] = "7\xFF"; })); },
              Route::Loader, "'7\xC3\xBF' is not a valid floating point value"),
        Table("OverlongSurrogateAndTruncatedUtf8",
              [] { return Crlf(ExampleWithLine(3, "\xC0\xAF \xED\xA0\x80")) + "\xE2\x82"; }, Route::Loader,
              kExampleTable),
        Fails("FullWidthDigitsInCount", [] { return Crlf(ExampleWithLine(5, "\xEF\xBC\x93 ;")); }, Route::Loader,
              "'\xEF\xBC\x93' is not a valid integer value"),
        Fails("FullWidthDigitsInTime",
              [] { return Crlf(ExampleWith([](ExportSpec& s) { s.times[0] = "\xEF\xBC\x90.\xEF\xBC\x95"; })); },
              Route::Loader, "'\xEF\xBC\x90,\xEF\xBC\x95' is not a valid floating point value"),
        // A full-width padding character before the ';' is dropped whole.
        Table("FullWidthPaddingCharacter", [] { return Crlf(ExampleWithLine(111, "0.5\xEF\xBC\x95;")); },
              Route::Loader, kExampleTable),
    };
}

std::vector<HostileCase> Numbers() {
    const auto time = [](std::string field) {
        return [=] { return ExampleWith([&](ExportSpec& s) { s.times[0] = field; }); };
    };
    const auto value = [](std::string field) {
        return [=] { return ExampleWith([&](ExportSpec& s) { s.values[0][1] = field; }); };
    };
    const auto notReal = [](const std::string& field) { return "'" + field + "' is not a valid floating point value"; };
    std::vector<HostileCase> rows = {
        Fails("FiveThousandDigitsBeyondRange", value("1" + std::string(4'999, '0')), Route::Text,
              notReal("1" + std::string(4'999, '0'))),
        Table("FiveThousandDigitsScaledDown", value("1" + std::string(4'999, '0') + "e-4990"), Route::Text,
              {"time         lambda", "0,5    1000000000", "1    7"}),
        Table("FiveThousandNinesRoundToOne", time("0." + std::string(4'999, '9')), Route::Text,
              {"time         lambda", "1    9", "1    7"}),
        Table("FiveThousandDigitsUnderflowToZero", time("0." + std::string(4'999, '0') + "1"), Route::Text,
              {"time         lambda", "0    9", "1    7"}),
        Fails("HugeExponent", value("1e999999999999"), Route::Text, notReal("1e999999999999")),
        Fails("FiveThousandDigitExponent", value("1e" + std::string(5'000, '9')), Route::Text,
              notReal("1e" + std::string(5'000, '9'))),
        Table("HugeNegativeExponent", time("1e-999999999999"), Route::Text, {"time         lambda", "0    9", "1    7"}),
        Table("ZeroWithHugeExponent", time("0e999999999999"), Route::Text, {"time         lambda", "0    9", "1    7"}),
    };
    // Forms the C library would read but an export never holds.
    for (const char* field : {"nan", "NAN", "inf", "-INF", "Infinity", "0x1p3", "0X1.8P1", "1e", "--1", "1.5.0"}) {
        std::string name = "NotADecimal_";
        for (const char* c = field; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        std::string read = field;  // as the reader hands it over
        std::replace(read.begin(), read.end(), '.', ',');
        rows.push_back(Fails(name, value(field), Route::Text, notReal(read)));
    }
    return rows;
}

std::vector<HostileCase> RichTexts() {
    const auto example = [] { return MakeExport(Example()); };
    return {
        Table("RichText", [=] { return RichText(example()); }, Route::Loader, kExampleTable),
        Table("RichTextNested100kDeep",
              [=] { return RichText(example(), std::string(100'000, '{'), std::string(100'000, '}')); },
              Route::Loader, kExampleTable),
        // Every level sets \uc, the one thing saved per group.
        Table("RichTextNested100kDeepEachWithUc",
              [=] {
                  std::string open;
                  for (int k = 0; k < 100'000; ++k) open += "{\\uc2 ";
                  return RichText(example(), open, std::string(100'000, '}'));
              },
              Route::Loader, kExampleTable),
        // Rich text that cannot be read is shown as plain text: all on one
        // line, so the record count's line is missing.
        Fails("RichTextNested100kNeverClosed",
              [=] { return RichText(example(), std::string(100'000, '{')); },
              Route::Loader, "Line 6 is missing: the text ends with line 1"),
        Fails("RichTextUnclosed", [=] { std::string r = RichText(example()); r.pop_back(); return r; },
              Route::Loader, "Line 6 is missing: the text ends with line 1"),
        Fails("RichTextClosedTwice", [=] { return RichText(example()) + "}"; }, Route::Loader, "Line 6 is missing: the text ends with line 1"),
        Fails("RichTextBinOfHugeLength", [=] { return RichText(example(), "\\bin99999999999999999999 "); },
              Route::Loader, "Line 6 is missing: the text ends with line 1"),
        Fails("RichTextBinOneBytePastTheEnd",
              [=] {
                  const std::string tail = RichText(example()).substr(std::string_view("{\\rtf1").size());
                  return "{\\rtf1\\bin" + std::to_string(tail.size() + 1) + " " + tail;
              },
              Route::Loader, "Line 6 is missing: the text ends with line 1"),
        // Raw bytes after \bin hold braces that are not groups.
        Table("RichTextBinHoldingBraces", [=] { return RichText(example(), "{\\*\\junk\\bin4 }}{{}"); },
              Route::Loader, kExampleTable),
        Fails("RichTextTrailingBackslash",
              [=] { std::string r = RichText(example()); r.back() = '\\'; return r; }, Route::Loader,
              "Line 6 is missing: the text ends with line 1"),
    };
}

std::vector<HostileCase> AllRows() {
    std::vector<HostileCase> rows;
    for (auto part : {Counts, LongLines, Encodings, Numbers, RichTexts}) {
        for (auto& row : part()) rows.push_back(std::move(row));
    }
    return rows;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The table at the peak column of the whole series, line by line.
Lines PeakTableOfSeries(LineSource& source) {
    const Series series = ReadSeries(source, ',');
    const ColumnTrace trace = TraceAt(series, PeakColumnOf(series));
    const std::string text = TableText(trace.times, trace.values, ',', "\n");
    Lines lines;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = text.find('\n', begin);
        lines.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

class HostileExport : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileExport, EndsInTheExactTableOrError) {
    const HostileCase& row = GetParam();
    const std::string bytes = row.bytes();
    const long peakBefore = PeakRssKb();

    // A file reaches the conversion by three roads: as the pane's text (the
    // window), and as lines split where the bytes lie, in memory or read
    // from the file (the batch command). All must end alike.
    const std::string path = testing::TempDir() + "hostile-" + row.name + ".asc";
    std::vector<std::pair<const char*, std::function<LineList()>>> roads;
    if (row.route == Route::Loader) {
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_EQ(LoadExportFile(path), ExportBytesToText(bytes));
        roads = {{"pane", [&] { return LineList(ExportBytesToText(bytes)); }},
                 {"batch", [&] { return ExportBytesToLines(bytes); }},
                 {"batch from the file", [&] { return LoadExportLines(path); }}};
    } else {
        roads = {{"pane", [&] { return LineList(bytes); }}};
    }

    const auto expectOutcome = [&row](const std::function<Lines()>& convert) {
        Lines table;
        std::string error;
        try {
            table = convert();
        } catch (const Error& e) {
            error = e.what();
        }
        if (row.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(table, row.table);
        } else {
            // Messages run to 100 000 characters: compare, then show the start.
            EXPECT_TRUE(error == row.error) << "error: " << error.substr(0, 200)
                                            << "\nwanted: " << row.error.substr(0, 200);
            EXPECT_TRUE(table.empty());
        }
    };
    for (const auto& [road, lines] : roads) {
        SCOPED_TRACE(road);
        expectOutcome([&lines = lines] { return ExtractPeakTrace(lines(), ','); });
        // The whole series read at once ends alike, and its peak column's
        // table is the same table.
        expectOutcome([&lines = lines] {
            const LineList list = lines();
            LineListSource source(list);
            return PeakTableOfSeries(source);
        });
    }

    // The batch command may also read the file through a buffer of any
    // size: it must give the loader's lines, and end alike.
    if (row.route == Route::Loader) {
        const LineList loaded = LoadExportLines(path);
        for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, ExportStream::kDefaultBufferSize}) {
            SCOPED_TRACE("stream from the file, buffer " + std::to_string(size));
            ExportStream stream(path, size);
            for (std::size_t i = 0; i < loaded.size(); ++i)
                ASSERT_EQ(stream.Line(static_cast<long long>(i)), loaded[i]) << "line " << i;
            EXPECT_EQ(stream.Line(static_cast<long long>(loaded.size())), std::nullopt);
            expectOutcome([&stream] {
                const PeakTrace trace = ExtractTrace(stream, ',');
                return TableLines(trace.times, trace.values, ',');
            });
            expectOutcome([&stream] { return PeakTableOfSeries(stream); });
        }
    }
    std::filesystem::remove(path);

    // Counts that claim a hundred million lines or more must not turn into
    // memory: the peak may grow with the input only. Generous, as sanitizers
    // and the allocator add their own: under AddressSanitizer freed memory
    // stays in quarantine, so the roads' needs add up instead of taking turns
    // (8 roads of a 0.7 MB rich-text row came to 50 MB; the whole series' roads
    // take one more each). A table sized by
    // such a count takes gigabytes.
    const long roadsTaken = row.route == Route::Loader ? 14 : 2;
    const long growthKb = PeakRssKb() - peakBefore;
    EXPECT_LT(growthKb, 32 * 1024 + static_cast<long>(bytes.size() / 1024) * 8 * roadsTaken)
        << "peak memory grew by " << growthKb << " KB for " << bytes.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileExport, testing::ValuesIn(AllRows()),
                         [](const testing::TestParamInfo<HostileCase>& test) { return test.param.name; });

}  // namespace
}  // namespace quorvel

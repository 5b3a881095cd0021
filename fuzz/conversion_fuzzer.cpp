// The whole conversion on a mutated export: the text's lines go through
// ExtractPeakTrace under both decimal separators. A bad export must end in
// quorvel::Error; a table must hold numbers that read back. The whole
// series read at once must end alike: the same error, or the same table at
// its peak column wherever it holds the doubles the table reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/cell_text.h"
#include "conversion/error.h"
#include "fuzz/fuzz_checks.h"
#include "conversion/line_fields.h"
#include "conversion/line_list.h"
#include "conversion/number_text.h"
#include "conversion/peak_trace.h"
#include "conversion/series.h"
#include "conversion/series_fields.h"
#include "conversion/table_writer.h"
#include "test_support/wrappers.h"

namespace {

using namespace quorvel;
using fuzz::Check;

std::optional<std::vector<std::string>> Convert(const LineList& lines, char sep) {
    try {
        return ExtractPeakTrace(lines, sep);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Whether every time and value of the series is the double the table's
// route through extended precision reads too (it is, but for about one
// field in several thousand, which the series holds one unit in the last
// place nearer its text).
bool ReadsAsTheTableReads(const LineList& lines, char sep, const Series& series) {
    LineListSource source(lines);
    const SeriesLayout layout = ReadSeriesLayout(source, sep);
    source.Rewind();
    bool same = true;
    std::size_t time = 0;
    std::size_t value = 0;
    ReadSeriesRecords<Rounding::ThroughExtended>(
        source, layout, sep, [&](long long, double t, std::string_view) { same = same && t == series.times[time++]; },
        [&](long long, long long, double v, std::string_view) { same = same && v == series.values[value++]; });
    return same;
}

// The table of the whole series at its peak column, or the error's message;
// empty when the series holds a value the table reads otherwise, where the
// two may rightly differ in their last printed digit.
std::string SeriesTableOrError(const LineList& lines, char sep) {
    try {
        LineListSource source(lines);
        const Series series = ReadSeries(source, sep);
        if (!ReadsAsTheTableReads(lines, sep, series)) return {};
        const ColumnTrace trace = TraceAt(series, PeakColumnOf(series));
        return TableText(trace.times, trace.values, sep, "\n");
    } catch (const Error& e) {
        return std::string("error: ") + e.what();
    }
}

std::string PeakTableOrError(const LineList& lines, char sep) {
    try {
        LineListSource source(lines);
        const PeakTrace trace = ExtractTrace(source, sep);
        return TableText(trace.times, trace.values, sep, "\n");
    } catch (const Error& e) {
        return std::string("error: ") + e.what();
    }
}

void CheckTable(const std::vector<std::string>& table, char sep, std::string_view input) {
    Check(!table.empty() && table[0] == kTraceHeader, "table without its header", input);
    for (std::size_t k = 1; k < table.size(); ++k) {
        const std::string& row = table[k];
        const std::size_t gap = row.find("    ");
        Check(gap != std::string::npos, "table line without its gap", input);
        for (std::string_view cell : {std::string_view(row).substr(0, gap), std::string_view(row).substr(gap + 4)}) {
            Check(ParseReal(cell, sep, sep).has_value(), "table cell that does not read back", input);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const LineList lines{std::string(input)};
    const auto comma = Convert(lines, ',');
    const auto point = Convert(lines, '.');
    for (const char sep : {',', '.'}) {
        const std::string series = SeriesTableOrError(lines, sep);
        const std::string peak = PeakTableOrError(lines, sep);
        Check(series == peak || (series.empty() && !peak.starts_with("error: ")), "the whole series ends otherwise",
              input);
    }
    if (comma) CheckTable(*comma, ',', input);
    if (point) {
        CheckTable(*point, '.', input);
        // Under ',' a '.' counts as the separator too, so whatever reads
        // under '.' reads the same under ',', printed with ','.
        Check(comma.has_value(), "reads under '.' but not under ','", input);
        Check(comma->size() == point->size(), "tables differ in length between separators", input);
        for (std::size_t k = 1; k < point->size(); ++k) {
            Check(WithSeparator((*point)[k], ',') == (*comma)[k], "tables differ between separators", input);
        }
    }
    return 0;
}

// The matrix readers on any bytes: a text is either a whole series or one
// located error, never a partial series, NaN or infinity. The stream the
// batch command reads gives the same outcome as the lines the window reads,
// and a series read from a matrix reads back the same from the CSV and
// the ASCII layout Quorvel writes.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/error.h"
#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "conversion/matrix_series.h"
#include "conversion/series_csv.h"
#include "fuzz/fuzz_checks.h"
#include "loader/export_loader.h"
#include "loader/export_stream.h"

using namespace quorvel;
using fuzz::Check;

namespace {

struct Outcome {
    std::optional<Series> series;
    std::string error;
    std::optional<FieldLocation> location;
};

Outcome Read(LineSource& lines, SeriesFileLayout layout) {
    Outcome outcome;
    try {
        outcome.series = layout == SeriesFileLayout::AsciiMatrix ? ReadAsciiMatrix(lines) : ReadDelimitedMatrix(lines);
    } catch (const Error& e) {
        outcome.error = e.what();
        outcome.location = e.location();
    }
    return outcome;
}

bool SameSeries(const Series& a, const Series& b) {
    return a.times == b.times && a.values == b.values && a.labels == b.labels && a.records == b.records &&
           a.valueCount == b.valueCount && a.timeUnit == b.timeUnit && a.wavelengthUnit == b.wavelengthUnit;
}

bool SameOutcome(const Outcome& a, const Outcome& b) {
    if (a.series.has_value() != b.series.has_value() || a.error != b.error) return false;
    if (a.series && !SameSeries(*a.series, *b.series)) return false;
    if (a.location.has_value() != b.location.has_value()) return false;
    return !a.location || (a.location->line == b.location->line && a.location->begin == b.location->begin &&
                           a.location->length == b.location->length);
}

void CheckWhole(const Series& s, std::string_view input) {
    Check(s.records > 0 && s.valueCount > 0, "a series without rows or columns", input);
    Check(s.recordCount == s.records + 1, "record count out of step", input);
    Check(s.times.size() == static_cast<std::size_t>(s.records), "times missing", input);
    Check(s.values.size() == static_cast<std::size_t>(s.records) * static_cast<std::size_t>(s.valueCount),
          "values missing", input);
    Check(s.labels.size() == static_cast<std::size_t>(s.valueCount), "labels missing", input);
    Check(s.wavelengths.empty() || s.wavelengths.size() == s.labels.size(), "wavelengths out of step", input);
    for (const double t : s.times) Check(std::isfinite(t), "a time that is not finite", input);
    for (const double v : s.values) Check(std::isfinite(v), "a value that is not finite", input);
}

// The error carries a place, or is the one about the explicit axis.
void CheckError(const Outcome& o, std::string_view input) {
    Check(!o.error.empty(), "an error without a message", input);
    Check(o.location.has_value() || o.error.starts_with("Intervalnr says "), "an error without its place", input);
}

Series ReadBack(const std::string& text, std::string_view input) {
    const LineList lines = ExportBytesToLines(text);
    LineListSource source(lines);
    try {
        return ReadAnySeries(source, '.');
    } catch (const Error& e) {
        Check(false, e.what(), input);
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const LineList lines = ExportBytesToLines(std::string(bytes));
    LineListSource whole(lines);
    const SeriesFileLayout guessed = SeriesFileLayoutOf(whole);
    // Each reader on every text, whatever the guess says: a text the guess
    // would not take for a matrix must still end in an error, not a crash.
    for (const SeriesFileLayout layout : {SeriesFileLayout::DelimitedMatrix, SeriesFileLayout::AsciiMatrix}) {
        const Outcome wanted = Read(whole, layout);
        if (wanted.series) CheckWhole(*wanted.series, bytes);
        else CheckError(wanted, bytes);

        ExportStream stream(ExportStream::InMemory{bytes}, std::size_t{1} + size % 61);
        Check(SeriesFileLayoutOf(stream) == guessed, "the stream is guessed otherwise", bytes);
        Check(SameOutcome(Read(stream, layout), wanted), "the stream reads otherwise", bytes);

        if (!wanted.series || layout != guessed) continue;
        const Series& series = *wanted.series;
        bool plainLabels = true;
        for (const std::string& label : series.labels)
            plainLabels = plainLabels && label.find_first_of("\r\n\"") == std::string::npos;
        if (plainLabels) {
            const Series csv = ReadBack(SeriesCsvText(series), bytes);
            Check(csv.times == series.times && csv.values == series.values, "the CSV reads back otherwise", bytes);
        }
        const Series ascii = ReadBack(SeriesAsciiText(series), bytes);
        Check(ascii.times == series.times && ascii.values == series.values, "the ASCII layout reads back otherwise",
              bytes);
    }
    return 0;
}

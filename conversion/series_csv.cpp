/*
 * Builds CSV text by appending to one string; text cells and numbers go through two helpers, so
 * both tables quote and print alike. SeriesCsvText writes the header, then one AppendMatrixRow per
 * time through the comma wrapper. TracesCsvText has its own row loop, since its traces are
 * separate vectors that may differ in length.
 */
#include "conversion/series_csv.h"

#include "conversion/cell_text.h"

namespace quorvel {

namespace {

// The series CSV's cells: only what RFC 4180 needs is quoted, and every
// value the series holds is written, as it has been since this CSV came in.
std::string Cell(std::string_view text) { return CsvCell(text, CsvBlanks::Plain); }
void AppendNumber(std::string& out, double value) { AppendNumberCell(out, value, NonFinite::Named); }

}  // namespace

std::string SeriesCsvHeader(const std::vector<std::string>& labels, long long valueCount, std::string_view lineEnd) {
    std::string out = "time";
    for (long long c = 1; c <= valueCount; ++c) {
        out += ',';
        const auto index = static_cast<std::size_t>(c - 1);
        // `labels` may be shorter than valueCount: labels {"412.5 nm", ""} with three columns give
        // time,412.5 nm,2,3.
        if (index < labels.size() && !labels[index].empty()) out += Cell(labels[index]);
        else out += std::to_string(c);
    }
    out += lineEnd;
    return out;
}

void AppendMatrixRow(std::string& out, double time, const double* values, std::size_t count, char separator,
                     std::string_view lineEnd) {
    AppendNumber(out, time);
    for (std::size_t c = 0; c < count; ++c) {
        out += separator;
        AppendNumber(out, values[c]);
    }
    out += lineEnd;
}

std::string SeriesCsvText(const Series& series, std::string_view lineEnd) {
    // Without records the header is "time" alone, even if the layout still holds a positive value
    // count.
    std::string out = SeriesCsvHeader(series.labels, series.records > 0 ? series.valueCount : 0, lineEnd);
    const auto columns = static_cast<std::size_t>(series.valueCount > 0 ? series.valueCount : 0);
    // About 20 bytes a value.
    out.reserve(out.size() + series.values.size() * 20);
    // Row j starts at j * columns, so with 3 columns row 2 starts at values[6].
    for (std::size_t j = 0; j < series.times.size(); ++j)
        AppendSeriesCsvRow(out, series.times[j], series.values.data() + j * columns, columns, lineEnd);
    return out;
}

std::string TracesCsvText(const std::vector<double>& times, const std::vector<CsvTrace>& traces,
                          std::string_view lineEnd) {
    std::string out = "time";
    for (const CsvTrace& trace : traces) {
        out += ',';
        out += Cell(trace.name);
    }
    out += lineEnd;
    for (std::size_t j = 0; j < times.size(); ++j) {
        AppendNumber(out, times[j]);
        for (const CsvTrace& trace : traces) {
            out += ',';
            // The comma is already written, so a trace that has run out leaves an empty field and
            // later traces keep their column.
            if (j < trace.values.size()) AppendNumber(out, trace.values[j]);
        }
        out += lineEnd;
    }
    return out;
}

}  // namespace quorvel

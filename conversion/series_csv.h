#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/series.h"

namespace quorvel {

// The series and its traces as CSV that other programs read back exactly:
// RFC 4180 (a field holding ',', '"', CR or LF is quoted, its quotes
// doubled), '.' as the decimal point whatever the regional settings, and
// each number in the fewest digits that read back as the same double
// (conversion/cell_text.h: CsvBlanks::Plain, NonFinite::Named).

// The series' first line: "time", then each column's label, or the column's
// number where the label is empty. Ends in `lineEnd`.
std::string SeriesCsvHeader(const std::vector<std::string>& labels, long long valueCount, std::string_view lineEnd);

// Appends one record's line: its time, then its values, each after
// `separator` (',' for the CSV, a tab for the ASCII layout).
void AppendMatrixRow(std::string& out, double time, const double* values, std::size_t count, char separator,
                     std::string_view lineEnd);
inline void AppendSeriesCsvRow(std::string& out, double time, const double* values, std::size_t count,
                               std::string_view lineEnd) {
    AppendMatrixRow(out, time, values, count, ',', lineEnd);
}

// The whole series: the header, then one line per record.
std::string SeriesCsvText(const Series& series, std::string_view lineEnd = "\r\n");

// Traces side by side: "time" and each trace's name, then per row the time
// and each trace's value (an empty field where a trace has no more values).
struct CsvTrace {
    std::string name;
    std::vector<double> values;
};
std::string TracesCsvText(const std::vector<double>& times, const std::vector<CsvTrace>& traces,
                          std::string_view lineEnd = "\r\n");

}  // namespace quorvel

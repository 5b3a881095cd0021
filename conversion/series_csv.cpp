#include "conversion/series_csv.h"

#include <charconv>

namespace quorvel {

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

void AppendCsvNumber(std::string& out, double value) {
    // std::to_chars without a precision: the shortest round-trip form, in
    // the C locale's format whatever the process locale is.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string SeriesCsvHeader(const std::vector<std::string>& labels, long long valueCount, std::string_view lineEnd) {
    std::string out = "time";
    for (long long c = 1; c <= valueCount; ++c) {
        out += ',';
        const auto index = static_cast<std::size_t>(c - 1);
        if (index < labels.size() && !labels[index].empty()) out += CsvField(labels[index]);
        else out += std::to_string(c);
    }
    out += lineEnd;
    return out;
}

void AppendMatrixRow(std::string& out, double time, const double* values, std::size_t count, char separator,
                     std::string_view lineEnd) {
    AppendCsvNumber(out, time);
    for (std::size_t c = 0; c < count; ++c) {
        out += separator;
        AppendCsvNumber(out, values[c]);
    }
    out += lineEnd;
}

std::string SeriesCsvText(const Series& series, std::string_view lineEnd) {
    std::string out = SeriesCsvHeader(series.labels, series.records > 0 ? series.valueCount : 0, lineEnd);
    const auto columns = static_cast<std::size_t>(series.valueCount > 0 ? series.valueCount : 0);
    // About 20 bytes a value.
    out.reserve(out.size() + series.values.size() * 20);
    for (std::size_t j = 0; j < series.times.size(); ++j)
        AppendSeriesCsvRow(out, series.times[j], series.values.data() + j * columns, columns, lineEnd);
    return out;
}

std::string TracesCsvText(const std::vector<double>& times, const std::vector<CsvTrace>& traces,
                          std::string_view lineEnd) {
    std::string out = "time";
    for (const CsvTrace& trace : traces) {
        out += ',';
        out += CsvField(trace.name);
    }
    out += lineEnd;
    for (std::size_t j = 0; j < times.size(); ++j) {
        AppendCsvNumber(out, times[j]);
        for (const CsvTrace& trace : traces) {
            out += ',';
            if (j < trace.values.size()) AppendCsvNumber(out, trace.values[j]);
        }
        out += lineEnd;
    }
    return out;
}

}  // namespace quorvel

// A stand-in for the core's series reader until it lands: the peak scan
// checks every field, then the values are read again. Replaced by
// conversion/series.cpp on merge.

#include <algorithm>

#include "conversion/number_text.h"
#include "conversion/peak_trace.h"
#include "conversion/series.h"
#include "window/plot/spectrum_axis.h"

namespace quorvel {

// Goes over the source several times: ScanPeak for the counts, ReadPeakColumn for the times, then
// the values after a rewind. With no records only the counts are set and the lists stay empty.
Series ReadSeries(LineSource& lines, char sep)
{
    const PeakScan scan = ScanPeak(lines, sep);
    Series series;
    series.recordCount = scan.recordCount;
    series.valueCount = scan.valueCount;
    series.records = scan.records;
    if (scan.records == 0)
        return series;
    std::string label;
    ReadPeakColumn(lines, scan, sep, [&](double time, double) { series.times.push_back(time); }, label);
    const long long stride = scan.valueCount + 46;
    series.values.reserve(static_cast<std::size_t>(scan.records * scan.valueCount));
    lines.Rewind();
    for (long long j = 1; j <= scan.records; ++j) {
        for (long long c = 1; c <= scan.valueCount; ++c) {
            const std::string_view line = *lines.Line(stride * j + 94 + c);
            series.values.push_back(ParseStoredRealBefore(line, '#', sep, '.').value);
            if (j == 1) {
                const std::size_t hash = line.find('#');
                std::string text(line.substr(hash + 1));
                const auto first = text.find_first_not_of(" \t\r");
                text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
                series.labels.push_back(text);
            }
        }
    }
    std::vector<double> xs;
    std::string unit;
    // One label without a leading number drops the wavelengths of the whole series. A unit is kept
    // only while each label repeats the first one's, so "nm", "um", "nm" ends with none.
    for (const std::string& l : series.labels) {
        const auto number = LeadingNumberOf(l, sep);
        if (!number) {
            xs.clear();
            unit.clear();
            break;
        }
        if (xs.empty())
            unit = std::string(number->rest);
        else if (unit != number->rest)
            unit.clear();
        xs.push_back(number->value);
    }
    series.wavelengths = xs;
    series.wavelengthUnit = unit;
    return series;
}

long long PeakColumnOf(const Series& series)
{
    if (series.records == 0)
        return 0;
    // Values lie record after record, so the remainder gives the column: index 85 with 40 values
    // is column 6. Of equal maxima the earliest record wins.
    const auto peak = std::max_element(series.values.begin(), series.values.end());
    return static_cast<long long>(peak - series.values.begin()) % series.valueCount + 1;
}

ColumnTrace TraceAt(const Series& series, long long column, int halfWidth)
{
    ColumnTrace trace;
    trace.column = column;
    trace.firstColumn = std::max(1LL, column - halfWidth);
    trace.lastColumn = std::min<long long>(series.valueCount, column + halfWidth);
    trace.times = series.times;
    for (long long j = 1; j <= series.records; ++j) {
        double sum = 0;
        for (long long c = trace.firstColumn; c <= trace.lastColumn; ++c)
            sum += series.Value(j, c);
        // Divides by the columns left after clipping: column 1 with half width 2 averages columns
        // 1 to 3.
        trace.values.push_back(sum / static_cast<double>(trace.lastColumn - trace.firstColumn + 1));
    }
    return trace;
}

}  // namespace quorvel

#include "conversion/series.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "conversion/band_mean.h"
#include "conversion/big_buffer.h"
#include "conversion/error.h"
#include "conversion/export_units.h"
#include "conversion/line_count.h"
#include "conversion/line_fields.h"
#include "conversion/series_fields.h"
#include "conversion/spectral_axis.h"

namespace quorvel {

Series ReadSeries(LineSource& lines, char sep) {
    const SeriesLayout layout = ReadSeriesLayout(lines, sep);
    Series series;
    series.Layout() = layout;
    if (layout.records == 0) return series;

    // The counts may claim far more than the text holds. Only once the last
    // line they name exists are they bounded by the text and may size the
    // series; else the fields are read for nothing but the first bad one,
    // which the missing line makes certain.
    const auto checkOnly = [&] {
        lines.Rewind();
        ReadSeriesRecords<Rounding::Nearest>(
            lines, layout, sep, [](long long, double, std::string_view) {},
            [](long long, long long, double, std::string_view) {});
    };
    const bool complete = lines.Line(layout.LastLine()).has_value();
    lines.Rewind();
    if (!complete) {
        checkOnly();
        ThrowMissingLine(layout.LastLine(), TextLineCount(lines));
    }

    const auto columns = static_cast<unsigned long long>(layout.valueCount);
    const auto records = static_cast<unsigned long long>(layout.records);
    try {
        if (records > series.values.max_size() / columns) throw std::bad_alloc();
        series.times.reserve(static_cast<std::size_t>(records));
        series.values.reserve(static_cast<std::size_t>(records * columns));
        series.labels.reserve(static_cast<std::size_t>(columns));
    } catch (const std::bad_alloc&) {
        // A bad field still comes first, as the peak scan would name it.
        series = Series();
        checkOnly();
        throw;
    }
    // Ten thousand records of a thousand values are 80 MB, filled once from
    // the start: in 4 KB pages their faults took longer than the parsing.
    PrepareBigBuffer(series.values.data(), series.values.capacity() * sizeof(double));
    lines.Rewind();
    std::string timeLine;
    ReadSeriesRecords<Rounding::Nearest>(
        lines, layout, sep,
        [&](long long j, double time, std::string_view line) {
            series.times.push_back(time);
            if (j == 1) timeLine = line;
        },
        [&](long long j, long long, double value, std::string_view line) {
            series.values.push_back(value);
            if (j == 1) series.labels.push_back(ValueLabelOf(line));
        });

    LabelAxis axis = LabelAxisOf(series.labels, sep);
    series.wavelengths = std::move(axis.wavelengths);
    series.wavelengthUnit = std::move(axis.wavelengthUnit);
    series.valueUnit = std::move(axis.valueUnit);
    series.timeUnit = TimeUnitOf(timeLine);
    series.headerUnit = HeaderUnitOf(lines);
    return series;
}

long long PeakColumnOf(const Series& series) {
    // Strictly greater, in record then column order: ties keep the first,
    // as the peak scan does.
    const auto columns = static_cast<std::size_t>(std::max(series.valueCount, 0));
    long long peak = 0;
    double peakValue = 0;
    for (std::size_t k = 0; k < series.values.size(); ++k) {
        if (peak == 0 || series.values[k] > peakValue) {
            peakValue = series.values[k];
            peak = static_cast<long long>(k % columns) + 1;
        }
    }
    return peak;
}

std::string ColumnOutOfRangeMessage(long long column, long long valueCount) {
    return ColumnOutOfRangeMessage(std::to_string(column), valueCount);
}

std::string ColumnOutOfRangeMessage(const std::string& column, long long valueCount) {
    return "Column " + column + " is out of range: the export has " + std::to_string(valueCount) +
           " values per record";
}

ColumnBand BandAround(long long column, long long halfWidth, long long valueCount) {
    // Saturating: a half-width near the long long range still clips.
    const long long room = std::numeric_limits<long long>::max() - column;
    return {std::max<long long>(1, column - std::min(halfWidth, column)),
            halfWidth > room ? valueCount : std::min(valueCount, column + halfWidth)};
}

ColumnTrace TraceAt(const Series& series, long long column, int halfWidth) {
    if (halfWidth < 0) throw std::invalid_argument("a band's half-width is 0 or more");
    ColumnTrace trace;
    trace.column = column;
    trace.firstColumn = trace.lastColumn = column;
    if (series.records == 0) return trace;
    if (column < 1 || column > series.valueCount) throw Error(ColumnOutOfRangeMessage(column, series.valueCount));

    const ColumnBand band = BandAround(column, halfWidth, series.valueCount);
    trace.firstColumn = band.first;
    trace.lastColumn = band.last;
    trace.times = series.times;
    trace.values.reserve(static_cast<std::size_t>(series.records));
    for (long long j = 1; j <= series.records; ++j) {
        BandMean mean;
        for (long long c = band.first; c <= band.last; ++c) mean.Add(series.Value(j, c));
        trace.values.push_back(mean.Mean());
    }
    return trace;
}

}  // namespace quorvel

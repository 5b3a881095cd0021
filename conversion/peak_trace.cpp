#include "conversion/peak_trace.h"

#include "conversion/error.h"
#include "conversion/export_units.h"
#include "conversion/spectral_axis.h"
#include "conversion/series_fields.h"

namespace quorvel {

PeakScan ScanPeak(LineSource& lines, char sep) {
    PeakScan scan;
    scan.Layout() = ReadSeriesLayout(lines, sep);

    // Strictly greater: on a tie the first value in record order, then
    // column order, keeps the peak. The values themselves are not kept: a
    // million of them would take as much memory again as the text, while
    // reading the peak column a second time costs one value in V.
    ReadSeriesRecords<Rounding::ThroughExtended>(
        lines, scan.Layout(), sep, [](long long, double, std::string_view) {},
        [&scan](long long j, long long c, double value, std::string_view) {
            if (scan.peakColumn == 0 || value > scan.peakValue) {
                scan.peakValue = value;
                scan.peakColumn = c;
                scan.peakRecord = j;
            }
        });
    return scan;
}

void ReadPeakColumn(LineSource& lines, const PeakScan& scan, char sep,
                    const std::function<void(double time, double value)>& row, std::string& peakLabel,
                    PeakRecordRow* peakRow) {
    lines.Rewind();
    peakLabel.clear();
    for (long long j = 1; j <= scan.records; ++j) {
        const double time = ReadTimeField(lines, scan.TimeLine(j), sep);
        const long long firstValueLine = scan.ValueLine(j, 0);
        double value = 0;
        // An export's labels are record 1's, whatever record holds the peak.
        // Lines are asked for in rising order only: a stream would start
        // over for a line behind the last one.
        const bool peakRecord = j == scan.peakRecord;
        if (peakRow != nullptr && (j == 1 || peakRecord)) {
            if (j == 1) peakRow->labels.clear();
            if (peakRecord) peakRow->values.clear();
            for (long long c = 1; c <= scan.valueCount; ++c) {
                const std::string_view line = LineOf(lines, firstValueLine + c);
                if (j == 1) peakRow->labels.push_back(ValueLabelOf(line));
                if (peakRecord) peakRow->values.push_back(ReadValueField(line, firstValueLine + c, sep));
                if (c != scan.peakColumn) continue;
                if (!peakRecord) value = ReadValueField(line, firstValueLine + c, sep);
                if (j == 1) peakLabel = ValueLabelOf(line);
            }
            if (peakRecord) value = peakRow->values[static_cast<std::size_t>(scan.peakColumn - 1)];
        } else {
            const long long index = firstValueLine + scan.peakColumn;
            const std::string_view line = LineOf(lines, index);
            value = ReadValueField(line, index, sep);
            if (j == 1) peakLabel = ValueLabelOf(line);
        }
        row(time, value);
    }
}

PeakTrace ExtractTrace(LineSource& lines, char sep, bool withPeakRow) {
    PeakTrace trace;
    trace.scan = ScanPeak(lines, sep);
    // Every line the counts name exists now, so the counts are bounded by
    // the text and may size the columns.
    trace.times.reserve(static_cast<std::size_t>(trace.scan.records));
    trace.values.reserve(static_cast<std::size_t>(trace.scan.records));
    ReadPeakColumn(
        lines, trace.scan, sep,
        [&trace](double time, double value) {
            trace.times.push_back(time);
            trace.values.push_back(value);
        },
        trace.peakLabel, withPeakRow ? &trace.peakRow : nullptr);
    // The units: a third, short pass over the header and record 1's time
    // line.
    trace.headerUnit = HeaderUnitOf(lines);
    if (trace.scan.records > 0) {
        if (const auto timeLine = lines.Line(trace.scan.TimeLine(1)))
            trace.timeUnit = TimeUnitOf(*timeLine);
        lines.Rewind();
    }
    if (withPeakRow) trace.labelUnit = LabelAxisOf(trace.peakRow.labels, sep).valueUnit;
    return trace;
}

}  // namespace quorvel

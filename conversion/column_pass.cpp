/*
 * Walks an export's lines again at the positions a PeakScan gives, counting records and columns
 * from 1. Each pass rewinds, then asks for lines record by record, and the two that deliver rows
 * hand them to a callback, holding one record's values at most.
 */
#include "conversion/column_pass.h"

#include "conversion/band_mean.h"
#include "conversion/series_fields.h"

namespace quorvel {
void ReadColumnBand(LineSource& lines, const PeakScan& scan, long long first, long long last, char sep,
                    const std::function<void(double time, double value)>& row) {
    lines.Rewind();
    for (long long j = 1; j <= scan.records; ++j) {
        // The values the window's chosen column or band takes from the whole
        // series: the nearest doubles, so that both give the same bytes.
        const double time = ReadTimeField(lines, scan.TimeLine(j), sep, Rounding::Nearest);
        // A new mean for each record; columns holding 1, 2 and 6 give 9 / 3 = 3. An empty band
        // would divide zero by zero, hence first <= last.
        BandMean mean;
        for (long long c = first; c <= last; ++c) {
            const long long index = scan.ValueLine(j, c);
            mean.Add(ReadValueField<Rounding::Nearest>(LineOf(lines, index), index, sep));
        }
        row(time, mean.Mean());
    }
}

std::vector<std::string> ReadFirstRecordLabels(LineSource& lines, const PeakScan& scan) {
    lines.Rewind();
    std::vector<std::string> labels;
    if (scan.records == 0) return labels;
    labels.reserve(static_cast<std::size_t>(scan.valueCount));
    for (long long c = 1; c <= scan.valueCount; ++c) labels.push_back(ValueLabelOf(LineOf(lines, scan.ValueLine(1, c))));
    return labels;
}

void ReadSeriesRows(LineSource& lines, const PeakScan& scan, char sep,
                    const std::function<void(const std::vector<std::string>& labels)>& labels,
                    const std::function<void(double time, const std::vector<double>& values)>& row) {
    lines.Rewind();
    std::vector<std::string> firstLabels;
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(scan.records > 0 ? scan.valueCount : 0));
    double time = 0;
    ReadSeriesRecords<Rounding::Nearest>(
        lines, scan, sep,
        [&](long long j, double t, std::string_view) {
            // A record is known to be complete only when the next one starts, so record j - 1 goes
            // out here, before its time and values are overwritten. Of three records, two are
            // delivered here and the third after the loop.
            if (j > 1) row(time, values);
            else firstLabels.reserve(static_cast<std::size_t>(scan.valueCount));
            values.clear();
            time = t;
        },
        [&](long long j, long long c, double value, std::string_view line) {
            values.push_back(value);
            if (j == 1) {
                firstLabels.push_back(ValueLabelOf(line));
                // Record 1's last column completes the labels, ahead of the first row.
                if (c == scan.valueCount) labels(firstLabels);
            }
        });
    // Without records the labels callback still runs once, with an empty list.
    if (scan.records == 0) labels(firstLabels);
    else row(time, values);
}

}  // namespace quorvel

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "conversion/line_source.h"
#include "conversion/peak_trace.h"

namespace quorvel {

// Second passes over an export for a choice other than the peak column,
// made after ScanPeak on the same lines has read and checked every field:
// each reads only what it needs, so memory stays that of the peak column's
// pass (a streamed export is read through its one small buffer). Each
// rewinds `lines` first.

// Each record's time and the mean of its columns first ... last
// (1 <= first <= last <= V), taken as BandMean takes it from the nearest
// doubles, so the values are bit for bit those of TraceAt on the whole
// series.
void ReadColumnBand(LineSource& lines, const PeakScan& scan, long long first, long long last, char decimalSeparator,
                    const std::function<void(double time, double value)>& row);

// Record 1's labels (each value line's text after '#', trimmed); empty when
// there are no records.
std::vector<std::string> ReadFirstRecordLabels(LineSource& lines, const PeakScan& scan);

// Every record: `labels` once with record 1's labels, before the first
// row, then `row` with each record's time and values (valid during the call),
// each the double nearest to its text, as ReadSeries gives them.
void ReadSeriesRows(LineSource& lines, const PeakScan& scan, char decimalSeparator,
                    const std::function<void(const std::vector<std::string>& labels)>& labels,
                    const std::function<void(double time, const std::vector<double>& values)>& row);

}  // namespace quorvel

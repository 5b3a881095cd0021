#pragma once

#include <functional>
#include <string>
#include <vector>

#include "conversion/line_list.h"
#include "conversion/line_source.h"
#include "conversion/series_layout.h"

namespace quorvel {

// What the first pass over a series finds: the layout its counts give,
// and the peak.
struct PeakScan : SeriesLayout {
    // The column holding the series' largest value and the first record, in
    // record order, that holds it there (ties keep the first value in record
    // order, then column order). 1-based; 0 when there are no records.
    long long peakColumn = 0;
    long long peakRecord = 0;
    double peakValue = 0;
};

// An export's labels are record 1's: the text after the '#' of each of its
// value lines, trimmed of blanks (commonly a wavelength; empty when there is
// none). A label a later record gives a column is never shown: the table's
// label, the fit summary, the map, the CSV header and the Python module all
// name column c by record 1's line.

// The record that holds the peak, as the second pass reads it when asked:
// each of its values, and the export's labels (record 1's).
struct PeakRecordRow {
    std::vector<double> values;      // values[c - 1] is value c
    std::vector<std::string> labels; // labels[c - 1] belongs to value c
};

// The whole result of a conversion: the scan, the table's columns, and what
// the window shows beside the table.
struct PeakTrace {
    PeakScan scan;
    std::vector<double> times;   // times[j - 1]: the time of record j
    std::vector<double> values;  // values[j - 1]: record j's value in the peak column
    std::string peakLabel;       // the peak column's label (record 1's)
    PeakRecordRow peakRow;       // filled only when asked for
    // The units the charts' axes take (conversion/export_units.h): record
    // 1's time unit ("time [s]" -> "s"), the header's "Units;" line, and
    // the unit word the peak row's labels share (only with the peak row).
    std::string timeUnit;
    std::string headerUnit;
    std::string labelUnit;
};

// The first pass: reads and checks every field in the order the layout
// names them (line 5, line 26, then each record's time and its values), and
// finds the peak. Throws Error, with the failing field's location, at the
// first bad field; nothing else is kept, so memory does not grow with the
// series.
PeakScan ScanPeak(LineSource& lines, char decimalSeparator);

// The second pass, after ScanPeak on the same lines: calls `row` with each
// record's time and value in the peak column, in record order. Fills
// `peakLabel` and, when not null, `peakRow`. Rewinds `lines` first.
void ReadPeakColumn(LineSource& lines, const PeakScan& scan, char decimalSeparator,
                    const std::function<void(double time, double value)>& row, std::string& peakLabel,
                    PeakRecordRow* peakRow = nullptr);

// Both passes into one result.
PeakTrace ExtractTrace(LineSource& lines, char decimalSeparator, bool withPeakRow = false);

}  // namespace quorvel

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/line_source.h"
#include "conversion/series_layout.h"

namespace quorvel {

// The whole series of an export, read once: what the map, traces at any
// column, the CSV export and the Python module work from. The layout is the
// one the peak scan reads; a matrix layout's series (matrix_series.h) fills
// in its counts alone.
struct Series : SeriesLayout {
    std::vector<double> times;     // times[j - 1]: the time of record j
    // Every value, record by record: values[(j - 1) * V + (c - 1)] is value c
    // of record j. Empty when there are no records. Times and values are
    // each the double nearest to its text (ParseNearestRealBefore), as
    // strtod and NumPy read it.
    std::vector<double> values;
    // Record 1's value lines' text after '#', trimmed of blanks: labels[c - 1]
    // belongs to column c ("412.5 nm", "ch 0003 AU", or empty).
    std::vector<std::string> labels;
    // Each label's leading number, when every label has one (the spectral
    // axis: "412.5 nm" -> 412.5); empty otherwise.
    std::vector<double> wavelengths;
    // Units for the axes, from the export where it gives them, else empty:
    // the time line's text after ';' ("time [s]" -> "s"), the unit after the
    // labels' numbers ("nm"), a unit word every label shares ("AU").
    std::string timeUnit;
    std::string wavelengthUnit;
    std::string valueUnit;
    // The value unit the header names on its "Units;" line ("absorbance"),
    // else empty (HeaderUnitOf; a matrix layout has no such header).
    std::string headerUnit;

    double Value(long long record, long long column) const  // both 1-based
    {
        return values[static_cast<std::size_t>((record - 1) * valueCount + (column - 1))];
    }
};

// Reads and checks every field in the order the peak scan does, raising
// exactly its errors with their locations; out of memory raises
// std::bad_alloc (the front-ends show the core's out-of-memory message).
// With N <= 1 the series is empty (no records, no labels). Memory: the
// values, 8 bytes each, the times and the labels; it is taken only once the
// last line the counts name is known to exist, so a count field alone never
// makes it reserve memory.
Series ReadSeries(LineSource& lines, char decimalSeparator);

// The column the peak scan finds: the first, in record then column order,
// to hold the series' largest value. 1-based; 0 when there are no records.
long long PeakColumnOf(const Series& series);

// A trace taken from the series: each record's time and its value in
// `column` (1-based), or, with halfWidth K > 0, the mean of columns
// column - K ... column + K clipped to 1 ... V, as BandMean takes it
// (conversion/band_mean.h). A series without records gives an empty trace
// whatever the column; else a column outside 1 ... V throws
// Error(ColumnOutOfRangeMessage(...)) and a negative K throws
// std::invalid_argument.
struct ColumnTrace {
    long long column = 0;     // the chosen column
    long long firstColumn = 0;  // the band's first and last column (both = column when K = 0)
    long long lastColumn = 0;
    std::vector<double> times;
    std::vector<double> values;
};
ColumnTrace TraceAt(const Series& series, long long column, int halfWidth = 0);

// "Column C is out of range: the export has V values per record".
std::string ColumnOutOfRangeMessage(long long column, long long valueCount);
// The same for a column given as text, one too big for a long long included.
std::string ColumnOutOfRangeMessage(const std::string& column, long long valueCount);

// The band column - K ... column + K clipped to 1 ... valueCount.
struct ColumnBand {
    long long first = 0;
    long long last = 0;
};
ColumnBand BandAround(long long column, long long halfWidth, long long valueCount);


}  // namespace quorvel

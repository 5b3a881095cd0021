#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/line_source.h"
#include "conversion/peak_trace.h"
#include "conversion/series.h"

namespace quorvel {

// The layouts a time x wavelength series comes in besides the instrument's
// export, read into the same Series so that everything downstream (tables,
// map, fits, CSV) works on them unchanged.
//
// A delimited matrix: a first line of a corner cell and one label per
// column, then one line per time: the time and one value per column.
// Separated by commas (RFC 4180 quoting), tabs, semicolons or runs of
// blanks; '.' decimals, and ',' decimals where the separator is not a comma.
//
// The ASCII layout of the field's global-analysis tools: a title line, a
// comment line, "Time explicit" or "Wavelength explicit", "Intervalnr N",
// the N values of that explicit axis (on one line or wrapped over several),
// then one line per entry of the other axis: its value and N numbers.
enum class SeriesFileLayout {
    Export,            // the instrument export: anything not recognised as below
    DelimitedMatrix,
    AsciiMatrix,
};

// Which layout the text holds, told by its first lines alone (never by a
// file name). The export stays the first guess: a text is a matrix only
// when its lines could not be the start of an export (an export's third
// line is never "Time explicit", and its second line never starts with a
// number followed by a separator), so an export and its messages read as
// before. Rewinds `lines` before and after.
SeriesFileLayout SeriesFileLayoutOf(LineSource& lines);

// Read a whole series in one layout, every field checked; on any fault an
// Error located at the line (and field) at fault, and no series. Rewind
// `lines` first. Duplicate or unsorted times are kept as given.
Series ReadDelimitedMatrix(LineSource& lines);
Series ReadAsciiMatrix(LineSource& lines);

// A series from any of the three layouts: what every front-end reads with.
// `decimalSeparator` is the export's (the matrices decide their own).
Series ReadAnySeries(LineSource& lines, char decimalSeparator);

// The peak column's result for a text in any of the three layouts: the
// export's two passes (ExtractTrace), or for a matrix the same result taken
// from its whole series by the same rule (the first column, in record then
// column order, to hold the largest value), so that OK in the window gives
// a matrix the table the batch command gives it.
PeakTrace ExtractAnyTrace(LineSource& lines, char decimalSeparator, bool withPeakRow = false);
PeakTrace PeakTraceOf(const Series& series, bool withPeakRow = false);

// What a corner cell (or the ASCII layout's comment line) says of the
// units: "time [ps]", "time_ps\nm", "time (s) \ wavelength [nm]" -> the
// time unit and, after a backslash, the wavelength unit; empty where it
// says none.
struct CornerUnits {
    std::string timeUnit;
    std::string wavelengthUnit;
};
CornerUnits CornerUnitsOf(std::string_view corner);

// The series in the ASCII layout, "Wavelength explicit": the explicit axis
// is the columns' wavelengths (their numbers 1 ... V when there are none), each row a time and its values, numbers in the fewest digits that
// read back as the same double, separated by tabs. The comment line names
// the units so that they read back. Written in pieces: the head, then rows.
std::string AsciiMatrixHead(const std::vector<double>& wavelengths, long long valueCount, const std::string& timeUnit,
                            const std::string& wavelengthUnit, std::string_view lineEnd);
void AppendAsciiMatrixRow(std::string& out, double time, const double* values, std::size_t count,
                          std::string_view lineEnd);
std::string SeriesAsciiText(const Series& series, std::string_view lineEnd = "\r\n");

}  // namespace quorvel

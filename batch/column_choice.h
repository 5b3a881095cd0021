#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/line_source.h"
#include "conversion/peak_trace.h"
#include "conversion/series.h"

namespace quorvel {

// What the table holds when the peak column is not what the user wants:
// --column C, --at X, --band K, or the whole series with --matrix.
struct ColumnChoice {
    std::optional<long long> column;  // --column C, 1-based
    std::optional<double> at;         // --at X: the column whose label's number is nearest X
    long long band = 0;               // --band K: the mean of columns C - K ... C + K
    bool matrix = false;              // --matrix: the whole series as CSV
    // --matrix-format: the layout --matrix writes in.
    enum class MatrixFormat { Csv, Ascii };
    MatrixFormat matrixFormat = MatrixFormat::Csv;
    bool matrixFormatGiven = false;
    // With none made, the command writes exactly the peak column's table.
    bool Any() const { return column || at || band > 0 || matrix; }
};

// Reads the value of the choice's option `name` (--column, --at, --band,
// --matrix-format) into `choice`; throws UsageError on a bad value.
void ParseColumnChoiceOption(std::string_view name, const std::string& value, ColumnChoice& choice);
// Throws UsageError when options that cannot go together were given.
void CheckColumnChoice(const ColumnChoice& choice);

// An option's whole number from `least` up; throws UsageError("WHAT must
// be a whole number from LEAST up, not 'VALUE'") when it is not one.
long long ParseWholeNumber(const std::string& value, long long least, const char* what);

// --matrix names its file NAME.csv (NAME.ascii with --matrix-format
// glotaran) where the table would be NAME.dat.
std::string MatrixOutputPath(const std::string& tablePath,
                             ColumnChoice::MatrixFormat format = ColumnChoice::MatrixFormat::Csv);

// Writes the chosen table (or the series' CSV) through `write` in pieces.
using ChosenOutput = std::function<void(const std::function<void(std::string_view)>& write)>;

// Sees each row's time and value as a chosen column's table is written.
using RowObserver = std::function<void(double time, double value)>;

// The column a choice settled on and its label (record 1's text after '#').
struct SettledColumn {
    long long column = 0;  // 0 for --matrix or an export without records
    std::string label;
};

// After ScanPeak on `lines` has read and checked every field: checks the
// choice against the export (Error("Column C is out of range: ..."),
// Error("The label '...' has no wavelength to match --at") at the label's
// line) before anything is written, and returns what writes the result; an
// empty writer when no choice was made. `observe`, when set, sees each row
// of a chosen column's table; `chosen`, when not null, gets the column.
ChosenOutput ChoiceOutput(LineSource& lines, const PeakScan& scan, const ColumnChoice& choice, char decimalSeparator,
                        const std::string& lineEnd, RowObserver observe = {}, SettledColumn* chosen = nullptr);

// The same for a series read whole (a matrix file): the peak column's table
// when no choice was made, by the peak scan's rule and in its format, so a
// matrix gives the table its export would. Checks the choice as ChoiceOutput
// does; `chosen` gets the column (the peak column too).
ChosenOutput SeriesChoiceOutput(std::shared_ptr<const Series> series, const ColumnChoice& choice, char decimalSeparator,
                               const std::string& lineEnd, RowObserver observe = {}, SettledColumn* chosen = nullptr);

}  // namespace quorvel

/*
 * Turns the column options into a function that writes the wanted table later. The options are
 * read one by one into a ColumnChoice, checked against each other, and then checked against the
 * data by ChoiceOutput (an export read line by line) or SeriesChoiceOutput (a series in memory).
 * Both throw before any output exists and return a closure that does the writing when it is
 * called. Matrix closures gather their text in Pieces; closures for a single column hand rows to a
 * TableWriter.
 */
#include "batch/column_choice.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "batch/convert_options.h"
#include "conversion/column_pass.h"
#include "conversion/error.h"
#include "conversion/matrix_series.h"
#include "conversion/series.h"
#include "conversion/series_csv.h"
#include "conversion/series_fields.h"
#include "conversion/spectral_axis.h"
#include "conversion/table_writer.h"

namespace quorvel {
namespace {

// Output is gathered into pieces of this size before it is written, as the
// peak column's table is.
constexpr std::size_t kPieceSize = std::size_t{64} * 1024;

// Nothing is written on destruction: whoever fills a Pieces must call Flush() at the end, or the
// text after the last full piece is lost.
class Pieces {
public:
    explicit Pieces(const std::function<void(std::string_view)>& write) : write_(write) {}
    std::string& Text() { return piece_; }
    // Called between lines only, so a piece holds whole lines and may run past kPieceSize by part
    // of the last one.
    void LineDone() {
        if (piece_.size() >= kPieceSize) Flush();
    }
    void Flush() {
        write_(piece_);
        piece_.clear();
    }

private:
    // Held by reference, so the function must outlive this object; here both last for one call of
    // the returned closure.
    const std::function<void(std::string_view)>& write_;
    std::string piece_;
};

// The column --at names: every label of record 1 must have a wavelength.
long long ColumnAt(LineSource& lines, const PeakScan& scan, double at, char sep) {
    // Reads record 1 again, so the export must have at least one record; ChoiceOutput calls this
    // only then.
    const std::vector<std::string> labels = ReadFirstRecordLabels(lines, scan);
    std::vector<double> wavelengths;
    wavelengths.reserve(labels.size());
    for (std::size_t c = 0; c < labels.size(); ++c) {
        const auto number = LeadingNumberOf(labels[c], sep);
        if (!number) {
            // Only the line is shown; the label is quoted whole.
            throw Error(ErrorKind::Other, "The label '" + labels[c] + "' has no wavelength to match --at",
                        FieldLocation{scan.ValueLine(1, static_cast<long long>(c) + 1) + 1, 0, 0});
        }
        // Pushed for each label without gaps, so index c stays column c + 1 when the nearest one
        // is looked up.
        wavelengths.push_back(number->value);
    }
    return NearestColumn(wavelengths, at);
}

}  // namespace

// The whole text must be the number: "12x" stops early, an empty value or " 5" does not start, and
// a number too large for long long sets an error. "-3" does read, and is refused by `least`.
long long ParseWholeNumber(const std::string& value, long long least, const char* what) {
    long long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || number < least)
        throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(least) + " up, not '" +
                         value + "'");
    return number;
}

// A name other than the first three is taken as --at, so callers must pass only the four names of
// this family. An option given twice keeps its last value.
void ParseColumnChoiceOption(std::string_view name, const std::string& value, ColumnChoice& choice) {
    if (name == "--column") {
        choice.column = ParseWholeNumber(value, 1, "the column");
    } else if (name == "--band") {
        // 0 is accepted and equals not giving the option, since Any() and CheckColumnChoice() test
        // for a band above 0.
        choice.band = ParseWholeNumber(value, 0, "the band's half-width");
    } else if (name == "--matrix-format") {
        if (value == "csv") choice.matrixFormat = ColumnChoice::MatrixFormat::Csv;
        else if (value == "glotaran") choice.matrixFormat = ColumnChoice::MatrixFormat::Ascii;
        else throw UsageError("--matrix-format is csv or glotaran, not '" + value + "'");
        // Set for csv too, which is also the default, so that CheckColumnChoice() can tell a given
        // format from none.
        choice.matrixFormatGiven = true;
    } else {
        double at = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), at);
        // from_chars also reads "inf" and "nan", which have no nearest column; hence the test for
        // a finite number. It takes '.' whatever the locale or --decimal-separator.
        if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(at))
            throw UsageError("--at needs a wavelength, a number such as 412.5, not '" + value + "'");
        choice.at = at;
    }
}

// Needs all options read first, since they may come in any order. --band is free to go with
// --column, --at or neither.
void CheckColumnChoice(const ColumnChoice& choice) {
    if (choice.column && choice.at) throw UsageError("--column and --at cannot go together");
    if (choice.matrix && (choice.column || choice.at || choice.band > 0))
        throw UsageError("--matrix writes every column; it cannot go with --column, --at or --band");
    if (choice.matrixFormatGiven && !choice.matrix) throw UsageError("--matrix-format goes with --matrix");
}

// Only a final ".dat" is replaced: run.dat gives run.csv, while run.txt gives run.txt.csv.
std::string MatrixOutputPath(const std::string& tablePath, ColumnChoice::MatrixFormat format) {
    const char* const extension = format == ColumnChoice::MatrixFormat::Ascii ? ".ascii" : ".csv";
    if (tablePath.ends_with(".dat")) return tablePath.substr(0, tablePath.size() - 4) + extension;
    return tablePath + extension;
}

// The returned closure refers to `lines`, `scan` and `lineEnd`, so these must live until it has
// run; the choice itself is not needed any more.
ChosenOutput ChoiceOutput(LineSource& lines, const PeakScan& scan, const ColumnChoice& choice, char sep,
                        const std::string& lineEnd, RowObserver observe, SettledColumn* chosen) {
    // The empty function is a signal: ConvertOne tests for it and writes the peak column's table
    // itself.
    if (!choice.Any()) return {};
    if (choice.matrix && choice.matrixFormat == ColumnChoice::MatrixFormat::Ascii) {
        // The head names the time unit, which stands on record 1's time line.
        std::string timeUnit;
        if (scan.records > 0) {
            lines.Rewind();
            if (const auto line = lines.Line(scan.TimeLine(1))) timeUnit = TimeUnitOf(*line);
        }
        // `timeUnit` is captured by value because the local is gone by the time the closure runs.
        return [&lines, &scan, sep, &lineEnd, timeUnit](const std::function<void(std::string_view)>& write) {
            Pieces pieces(write);
            ReadSeriesRows(
                lines, scan, sep,
                [&](const std::vector<std::string>& labels) {
                    const LabelAxis axis = LabelAxisOf(labels, sep);
                    pieces.Text() += AsciiMatrixHead(axis.wavelengths, scan.records > 0 ? scan.valueCount : 0,
                                                     timeUnit, axis.wavelengthUnit, lineEnd);
                },
                [&](double time, const std::vector<double>& values) {
                    AppendAsciiMatrixRow(pieces.Text(), time, values.data(), values.size(), lineEnd);
                    pieces.LineDone();
                });
            pieces.Flush();
        };
    }
    if (choice.matrix) {
        // `sep` serves only to read the export; the CSV functions are not given it.
        return [&lines, &scan, sep, &lineEnd](const std::function<void(std::string_view)>& write) {
            Pieces pieces(write);
            ReadSeriesRows(
                lines, scan, sep,
                [&](const std::vector<std::string>& labels) {
                    pieces.Text() += SeriesCsvHeader(labels, scan.records > 0 ? scan.valueCount : 0, lineEnd);
                },
                [&](double time, const std::vector<double>& values) {
                    AppendSeriesCsvRow(pieces.Text(), time, values.data(), values.size(), lineEnd);
                    pieces.LineDone();
                });
            pieces.Flush();
        };
    }

    // Without records there is nothing to choose from: the header alone, as
    // for the peak column.
    ColumnBand band;
    if (scan.records > 0) {
        // The peak column stands unless --column or --at replaces it, so --band alone averages
        // around the peak.
        long long column = scan.peakColumn;
        if (choice.column) {
            column = *choice.column;
            // Only the upper end is tested here; ParseWholeNumber has already refused columns
            // below 1.
            if (column > scan.valueCount) throw Error(ColumnOutOfRangeMessage(column, scan.valueCount));
        } else if (choice.at) {
            column = ColumnAt(lines, scan, *choice.at, sep);
        }
        // The band is clipped to the record: column 2 with half-width 3 and 10 values gives
        // columns 1 to 5.
        band = BandAround(column, choice.band, scan.valueCount);
        if (chosen) {
            chosen->column = column;
            chosen->label = ReadFirstRecordLabels(lines, scan)[static_cast<std::size_t>(column - 1)];
        }
    }
    // `observe` sees a row before the table does. Without records no row is read and Finish()
    // alone is called.
    return [&lines, &scan, sep, &lineEnd, band, observe](const std::function<void(std::string_view)>& write) {
        TableWriter table(sep, lineEnd, write);
        if (scan.records > 0) {
            ReadColumnBand(lines, scan, band.first, band.last, sep, [&](double time, double value) {
                if (observe) observe(time, value);
                table.Row(time, value);
            });
        }
        table.Finish();
    };
}

// The closure shares ownership of the series, so the caller may drop its own pointer, but
// `lineEnd` is held by reference and must outlive it. The closure is never empty, unlike that of
// ChoiceOutput.
ChosenOutput SeriesChoiceOutput(std::shared_ptr<const Series> series, const ColumnChoice& choice, char sep,
                               const std::string& lineEnd, RowObserver observe, SettledColumn* chosen) {
    if (choice.matrix) {
        const bool ascii = choice.matrixFormat == ColumnChoice::MatrixFormat::Ascii;
        return [series, ascii, &lineEnd](const std::function<void(std::string_view)>& write) {
            Pieces pieces(write);
            const long long columns = series->records > 0 ? series->valueCount : 0;
            pieces.Text() += ascii ? AsciiMatrixHead(series->wavelengths, columns, series->timeUnit,
                                                     series->wavelengthUnit, lineEnd)
                                   : SeriesCsvHeader(series->labels, columns, lineEnd);
            const auto width = static_cast<std::size_t>(columns);
            for (std::size_t j = 0; j < series->times.size(); ++j) {
                // Values lie record after record: with 3 columns, record index 2 starts at offset
                // 6.
                const double* const row = series->values.data() + j * width;
                if (ascii) AppendAsciiMatrixRow(pieces.Text(), series->times[j], row, width, lineEnd);
                else AppendSeriesCsvRow(pieces.Text(), series->times[j], row, width, lineEnd);
                pieces.LineDone();
            }
            pieces.Flush();
        };
    }

    long long column = PeakColumnOf(*series);
    if (series->records > 0) {
        if (choice.column) {
            column = *choice.column;
            if (column > series->valueCount) throw Error(ColumnOutOfRangeMessage(column, series->valueCount));
        } else if (choice.at) {
            // An empty list of wavelengths means that --at has nothing to compare with, so the
            // labels are searched for one to quote.
            if (series->wavelengths.empty()) {
                // The first label without a number, on the line of labels.
                std::string label;
                for (const std::string& text : series->labels) {
                    // A label is blamed only when it reads with neither `sep` nor '.'.
                    if (!LeadingNumberOf(text, sep) && !LeadingNumberOf(text, '.')) {
                        label = text;
                        break;
                    }
                }
                throw Error(ErrorKind::Other, "The label '" + label + "' has no wavelength to match --at",
                            FieldLocation{1, 0, 0});
            }
            column = NearestColumn(series->wavelengths, *choice.at);
        }
        // Left untouched without records, so the column stays 0 and ConvertOne sees that none was
        // settled.
        if (chosen) {
            chosen->column = column;
            chosen->label = series->labels[static_cast<std::size_t>(column - 1)];
        }
    }
    // Clamped before the cast: with a 32-bit int, a half-width of 3000000000 becomes 2147483647
    // instead of wrapping to a negative one.
    const int halfWidth = static_cast<int>(std::min<long long>(choice.band, std::numeric_limits<int>::max()));
    return [series, column, halfWidth, sep, &lineEnd, observe](const std::function<void(std::string_view)>& write) {
        TableWriter table(sep, lineEnd, write);
        if (series->records > 0) {
            // Worked out inside the closure, so the trace takes memory only while the table is
            // written.
            const ColumnTrace trace = TraceAt(*series, column, halfWidth);
            for (std::size_t j = 0; j < trace.times.size(); ++j) {
                if (observe) observe(trace.times[j], trace.values[j]);
                table.Row(trace.times[j], trace.values[j]);
            }
        }
        table.Finish();
    };
}

}  // namespace quorvel

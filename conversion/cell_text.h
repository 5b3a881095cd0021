#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// How a piece of text, a number or a count becomes a CSV cell or the words
// of a label: the rules every writer of CSV (the series and traces CSV, the
// fit and global summaries) and every front-end's label share. Where two
// outputs write alike things differently, the difference is a parameter
// named for what it keeps, so that files users already hold keep their bytes.

// Whether a cell that begins or ends in a blank (space or tab) is quoted.
enum class CsvBlanks {
    // Only a cell holding ',', '"', CR or LF is quoted (RFC 4180): the
    // series and traces CSV, whose header cells are the export's labels.
    Plain,
    // Also a cell with a blank at either end: the fit and global summaries,
    // whose file names, labels and messages are compared as text, and some
    // spreadsheets trim an unquoted cell's blanks.
    Quoted,
};

// `text` as one CSV cell: as it is, or in '"' with each '"' doubled.
std::string CsvCell(std::string_view text, CsvBlanks blanks);

// What a number that is not finite becomes.
enum class NonFinite {
    // "inf", "-inf", "nan", as std::to_chars writes them: the series and
    // traces CSV, which hold every value the series does.
    Named,
    // An empty cell: the fit and global summaries, where a quantity that
    // could not be had reads as one that does not apply.
    Empty,
};

// `value` in the shortest text that reads back as the same double ("0.1",
// "1e-05"), '.' as the decimal point whatever the locale.
std::string NumberCell(double value, NonFinite nonFinite);
void AppendNumberCell(std::string& out, double value, NonFinite nonFinite);

// `text` with every '.' turned into `decimalSeparator`.
std::string WithSeparator(std::string_view text, char decimalSeparator);

// A count with its noun: "1 record", "2 records", "0 records".
std::string CountText(long long count, std::string_view one, std::string_view many);

// A series' size as labels give it: "1000 records × 1000 values".
std::string SeriesSizeText(long long records, long long values);

}  // namespace quorvel

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// An instrument export in the layout the conversion reads: the record count
// on line 5, the values per record on line 26, then per record j = 1 ... a
// time line at (V + 46) * j + 63 and V value lines from (V + 46) * j + 95 on,
// every other line filler. Fields are given as text so that tests can put
// malformed ones in.
// There is one record per entry of `times`; `values[j]` holds record j + 1's
// values (rows past the last time are not written). V is what the value
// count field reads as when it is an integer above -46, else the first
// record's column count. The text runs up to the last line the layout names
// for the last record (line 26 at least).
struct ExportSpec {
    std::vector<std::string> times;                // field text of each record's time, e.g. "0.5"
    std::vector<std::vector<std::string>> values;  // [record][column] field text, e.g. "9"
    std::optional<std::string> recordCountField;   // default: number of records + 1
    std::optional<std::string> valueCountField;    // default: columns of the first record (0 if none)
    // The text after '#' of column c's value lines is labels[c - 1]; columns
    // past its end get "ch 0001 AU", "ch 0002 AU", ...
    std::vector<std::string> labels;
    std::string timeComment = "time [s]";          // the text after the time lines' ';'
    std::string lineEnd = "\r\n";                  // "\r\n", "\n" or "\r"
    bool finalLineEnd = true;                      // end the last line with lineEnd too
};

// The export's bytes.
std::string MakeExport(const ExportSpec& series);

// `records` records of `values` values each, with pseudo-random times and
// values (a fixed function of `seed`) written with '.' decimals in assorted
// forms (plain, fractions, exponents, negatives).
ExportSpec RandomExportSpec(int records, int values, std::uint32_t seed);

}  // namespace quorvel

#pragma once

// What the Python module does, in plain C++: reading an export into a
// Series and writing a table, with every failure turned into what Python
// raises. module.cpp only binds these to Python.

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "conversion/series.h"

namespace quorvel::python {

// A failure as Python raises it.
struct Failure {
    enum class Kind { Export, System };
    Kind kind = Kind::Export;
    std::string message;  // Export: what the batch command prints for the file, without the line break
    std::string reason;   // System: the system's text for errorNumber
    std::string path;     // as given
    std::optional<long long> line;    // 1-based, when a line of the export caused it
    std::optional<long long> column;  // 1-based character of that line where the field starts
    int errorNumber = 0;  // System
};

// A Failure thrown as a C++ exception, for the binding to translate.
struct FailureError {
    Failure failure;
};

// Reads the export at `path` with the batch command's loader and checks as
// it does. Throws FailureError.
std::shared_ptr<const Series> ReadExport(const std::string& path, char decimalSeparator);

// Writes the table of `times` and `values` (the same length) to `path` as
// the window saves it: the header and each row ending in CR LF, replacing
// the file only once all of it is written. Throws FailureError.
void WriteTable(const std::string& path, std::span<const double> times, std::span<const double> values,
                char decimalSeparator);

// Writes the whole series to `path` as quorvel-convert --matrix does: CSV,
// or with `ascii` the ASCII layout of --matrix-format glotaran; CR LF line
// ends, all or nothing. Throws FailureError.
void WriteMatrix(const std::string& path, const Series& series, bool ascii);

// Whether `c` may be a decimal separator (the batch command's rule).
bool SeparatorAllowed(char c);

}  // namespace quorvel::python

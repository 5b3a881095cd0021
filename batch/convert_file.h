#pragma once

#include <cstddef>
#include <string>

#include "batch/column_choice.h"
#include "batch/output_files.h"

namespace quorvel {

// How every FILE of a run is converted.
struct ConvertSettings {
    char decimalSeparator = '.';
    std::string lineEnd = "\r\n";
    ColumnChoice choice;  // none: the peak column's table
    // For tests of an interrupted run: the process stops itself (SIGSTOP)
    // right after making a temporary output file, so that a test can signal
    // it at that point. Set by QUORVEL_CONVERT_TEST_STOP.
    bool stopAfterCreate = false;
};

// Converts FILE number `index` of the run, `file`, and puts its table in
// `output`, or on standard output when `output` is empty; `guard` has the
// run's inputs and outputs. Returns what to print on standard error: empty
// when the table is in place, else the failure and perhaps a note. Nothing
// is written to a file output unless the whole table is; standard output
// gets the table as it is made, once every field has been read and checked.
std::string ConvertFile(std::size_t index, const std::string& file, const std::string& output,
                        const ConvertSettings& settings, OutputGuard& guard);

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "batch/column_choice.h"
#include "batch/fit_summary.h"
#include "batch/output_files.h"
#include "io/atomic_file.h"

namespace quorvel {

// How every FILE of a run is converted.
struct ConvertSettings {
    char decimalSeparator = '.';
    std::string lineEnd = "\r\n";
    ColumnChoice choice;  // none: the peak column's table
    // --tree: an output's folder is made when it is missing.
    bool makeFolders = false;
    // For tests of an interrupted run: the process stops itself (SIGSTOP)
    // right after making a temporary output file, so that a test can signal
    // it at that point. Set by QUORVEL_CONVERT_TEST_STOP in the command's
    // test build only (quorvel-convert-test), never in the installed one.
    bool stopAfterCreate = false;
    // The same between the first pass and the second, so that a test can
    // change the export there (QUORVEL_CONVERT_TEST_STOP=between-passes).
    bool stopBetweenPasses = false;
    FitOptions fit;  // with a model: each trace is fitted too
};

// Converts FILE number `index` of the run, `file`, and puts its table in
// `output`, or on standard output when `output` is empty; `guard` has the
// run's inputs and outputs. Returns what to print on standard error: empty
// when the table is in place, else the failure and perhaps a note. Nothing
// is written to a file output unless the whole table is. Standard output
// gets a table once it is whole, and the whole series of --matrix as it is
// made once the first pass has read and checked every field; a failure after
// that (a read error, the file changed) is said with a note that standard
// output got only the first part. An export that changed while it was read
// fails with "<file> changed while it was read".
// With a fit model in `settings`, `summaryRow` gets the export's summary
// row, and a fit that cannot be made is a failure too.
// With `later` not null, a file output and no fit, the table is written
// whole but not put in place: it is left in *later for PutTablesInPlace().
std::string ConvertFile(std::size_t index, const std::string& file, const std::string& output,
                        const ConvertSettings& settings, OutputGuard& guard, std::string* summaryRow = nullptr,
                        std::unique_ptr<AtomicFile>* later = nullptr);

// Puts the tables ConvertFile() left written in place together
// (CommitTogether()): tables[k] is the table of `files[k]` for `outputs[k]`.
// Returns for each what to print on standard error, as ConvertFile() does.
std::vector<std::string> PutTablesInPlace(const std::vector<std::unique_ptr<AtomicFile>*>& tables,
                                          const std::vector<const std::string*>& files,
                                          const std::vector<const std::string*>& outputs,
                                          const ConvertSettings& settings);

}  // namespace quorvel

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fitting/exponential_fit.h"
#include "fitting/neighbour_rates.h"

namespace quorvel {

// --fit MODEL, --fit-from T, --fit-to T and --summary FILE: an exponential
// fit of each export's trace, one row per export in FILE.
struct FitOptions {
    std::optional<FitModel> model;
    std::optional<double> from, to;  // unset: the default window
    std::string summary;
    bool append = false;  // --append: rows go under the summary's header
};

// Takes the value of one of the options above (--fit, --fit-from, --fit-to,
// --summary); throws UsageError when it does not read.
void ParseFitOption(const std::string& name, const std::string& value, FitOptions& options);
// Throws UsageError when --fit and --summary do not come together, a
// window end comes without --fit, or --append without --summary.
void CheckFitOptions(const FitOptions& options);

// Fits `model` to one export's trace (times, values of `column`, labelled
// `label`, the mean over `band` columns each side) and makes its summary row. `failure` gets what to print on
// standard error when the fit cannot be made ("FILE: REASON\n"), else is
// left empty. `peakIsSpike`: the trace holds the series' spike, which the
// row's note cell says first. `neighbours` (may be null): the traces to
// either side, whose rates the fit's are checked against.
std::string FitExportRow(const std::string& file, long long column, const std::string& label, long long band,
                         const std::vector<double>& times, const std::vector<double>& values,
                         const FitOptions& options, bool peakIsSpike, const NeighbourTraces* neighbours,
                         std::string& failure);

// The row of an export that could not be read; `band` the --band asked for;
// `message` is what the batch command printed for it (its first line is
// the status).
std::string UnreadExportRow(const std::string& file, const FitOptions& options, long long band,
                            const std::string& message);

// Writes `header` and `rows` to `path`, all or nothing. Returns the message
// to print when it cannot ("Cannot create file PATH: REASON"), else an
// empty text.
std::string WriteSummaryFile(const std::string& path, const char* header, const std::vector<std::string>& rows);
// Adds `rows` at the end of the summary `path` (--append), under an
// exclusive lock on it so that calls running at once each add all their
// rows in one piece. A missing or empty file gets `header` first; a file
// whose first line is not `header` exactly, whose last line has no line
// end, or that is not a regular file, is refused and left as it was. The rows are written in one go and synced;
// when that fails the file is cut back to its old length, and an interrupt
// waits until the rows are in or out. Returns the message to print
// ("quorvel-convert: Cannot append to PATH: REASON"), else an empty text.
// `inStep`, when given, runs first inside the step that adds the rows (an
// interrupt lands before the step or after it, never between the two): it
// may put other files in place and change the rows.
std::string AppendSummaryFile(const std::string& path, const char* header, const std::vector<std::string>& rows,
                              const std::function<void(std::vector<std::string>& rows)>& inStep = {});
// Before a run with --append, so that a summary it would refuse costs no
// work and no output: AppendSummaryFile's message for `path` as it stands,
// or an empty text (also when it does not exist yet).
std::string CheckSummaryToAppend(const std::string& path, const char* header);
// WriteSummaryFile, or AppendSummaryFile when `append`, with the fit
// summary's header.
std::string WriteFitSummary(const std::string& path, const std::vector<std::string>& rows, bool append);

// The value of time option `name` (--fit-from, --time-to, ...) as a
// C-locale number ("2.5", "-1e-3"): the same on every machine, whatever the
// regional settings of the exports. Throws UsageError when it does not read
// as a finite number.
double ParseTimeOption(const std::string& name, const std::string& value);

}  // namespace quorvel

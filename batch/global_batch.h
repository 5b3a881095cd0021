#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "batch/output_files.h"
#include "io/atomic_file.h"
#include "fitting/global_fit.h"

namespace quorvel {

struct ConvertOptions;

// --global N and its options: a global fit of each export's whole series,
// its rows in the --summary FILE and its spectra in --spectra DIR.
struct GlobalOptions {
    std::optional<int> components;  // --global N: the components whose rate is fitted, 1 ... 6
    // --model, --offset, --fixed-rates, --irf, --fix-irf, --noise-weights,
    // --weight and --exclude (repeatable, in the series' wavelengths, else
    // column numbers: SpectralAxis) and the range
    // (--time-from, --time-to, --column-from, --column-to), as FitGlobal
    // takes them; `fit.components` is N.
    GlobalFitOptions fit;
    std::string spectra;  // --spectra DIR; empty: no spectra files
    // The first option given that only goes with --global, for the usage
    // error when --global is missing.
    std::string firstGlobalOnly;
};

// Takes one of the options above (`value` empty for --offset, --fix-irf and
// --noise-weights, which take none); throws UsageError when its
// value does not read.
void ParseGlobalOption(const std::string& name, const std::string& value, GlobalOptions& options);
// Throws UsageError when the global options do not go together or with the
// rest of the command line: --global without --summary, with --fit or
// --matrix or a table's options, --fix-irf without --irf, an option of
// --global without it.
void CheckGlobalOptions(const ConvertOptions& options);

// Where --spectra DIR puts the spectra of `file`: DIR/NAME.spectra.csv,
// NAME as the tables are named (--output-dir's NAME.dat).
std::string SpectraOutputPath(const std::string& file, const std::string& dir);

// What one export's fit leaves for the end of the run.
struct GlobalExportOutcome {
    std::string rows;                     // its summary rows
    std::optional<GlobalFitResult> fit;   // the fit made (without its matrices), for rows made anew
    std::unique_ptr<AtomicFile> spectra;  // written and synced, not yet in place
};

// Reads `file` (FILE number `index` of the run: an export, a delimited
// matrix or an ASCII matrix, through ReadAnySeries as every front-end reads
// them) into a series, fits it, puts its summary rows in `outcome` and,
// when `spectraOutput` is not empty, its spectra written and synced there
// (claimed through `guard` first), to be put in place with the summary.
// Returns what to print on standard error: empty when the fit was made and
// its spectra are ready. A failure leaves one summary row holding its
// message.
std::string GlobalFitExport(std::size_t index, const std::string& file, const std::string& spectraOutput,
                            char decimalSeparator, const GlobalOptions& options, OutputGuard& guard,
                            GlobalExportOutcome& outcome);

// The whole run of `quorvel-convert --global`: every FILE with -j, then the
// spectra and the summary put in place in one step (an interrupt leaves
// all of them old or all new), the summary written whole or not at all.
// Returns the exit code.
int RunGlobalAnalysis(const ConvertOptions& options);

}  // namespace quorvel

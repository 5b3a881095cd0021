/*
 * Turns the --global options into a checked set, fits each FILE as a whole matrix and puts one
 * summary, with optional spectra files, on disk. Options are parsed one at a time and checked
 * together before RunGlobalAnalysis starts. There each FILE's job fills its own
 * GlobalExportOutcome with summary rows, the fit and a spectra file that is written but not yet in
 * place. When the jobs are done, a single uninterrupted step moves the spectra in place first and
 * the summary last, because a failed move changes the rows the summary must hold.
 */
#include "batch/global_batch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "io/atomic_file.h"
#include "batch/column_choice.h"
#include "batch/convert_options.h"
#include "io/export_source.h"
#include "batch/fit_summary.h"
#include "io/interrupt_cleanup.h"
#include "batch/messages.h"
#include "batch/ordered_jobs.h"
#include "conversion/error.h"
#include "conversion/matrix_series.h"
#include "conversion/series.h"
#include "fitting/global_messages.h"
#include "fitting/global_summary.h"

namespace quorvel {
namespace {

constexpr int kMostComponents = 6;

// A number of a list option ("0.5" of "0.5,0.002"), as a C-locale number
// like the time options; unset when it does not read as a finite number.
std::optional<double> ListNumber(std::string_view text) {
    double number = 0;
    // from_chars stops at the first character it cannot use, so "0.5x" leaves `end` short of the
    // text's end and is refused. It also reads "inf" and "nan", which is why the finite test is
    // needed.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// The pieces of "A,B,C"; an empty piece stays, so that "1,,2" is refused.
std::vector<std::string_view> CommaSeparated(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a further comma `comma` is npos and substr takes all that is left. "0.5," gives
        // "0.5" and "", and an empty text gives one empty piece, so the result holds at least one.
        // The pieces point into the caller's text, which must outlive them.
        pieces.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        text.remove_prefix(comma + 1);
    }
}

// The rates keep the order they were typed in, and repeated ones pass here. An empty value is
// refused through its one empty piece, so a returned list has at least one rate.
std::vector<double> ParseFixedRates(const std::string& value) {
    std::vector<double> rates;
    for (const std::string_view piece : CommaSeparated(value)) {
        const std::optional<double> rate = ListNumber(piece);
        if (!rate || !(*rate > 0))
            throw UsageError("--fixed-rates needs rate constants above 0 with '.' as decimal point, separated by "
                             "',' (such as 0.5,0.002), not '" + value + "'");
        rates.push_back(*rate);
    }
    return rates;
}

GlobalFitOptions::Irf ParseIrf(const std::string& value) {
    const std::vector<std::string_view> pieces = CommaSeparated(value);
    // The count is tested before a piece is indexed, so a value with one or three pieces leaves
    // both numbers unset and ends in the same message. The centre may be zero or negative; the
    // width may not.
    const std::optional<double> mu = pieces.size() == 2 ? ListNumber(pieces[0]) : std::nullopt;
    const std::optional<double> sigma = pieces.size() == 2 ? ListNumber(pieces[1]) : std::nullopt;
    if (!mu || !sigma || !(*sigma > 0))
        throw UsageError("--irf needs MU,SIGMA: the response's centre and its width above 0, with '.' as decimal "
                         "point (such as 0.1,0.05), not '" + value + "'");
    return {*mu, *sigma};
}

// FROM:TO of --exclude, FROM:TO:W of --weight: C-locale numbers as the
// other list options; the core checks their order and the weight.
std::vector<double> ParseRange(const std::string& name, const std::string& value, std::size_t count) {
    std::vector<double> numbers;
    std::string_view text = value;
    while (true) {
        const std::size_t colon = text.find(':');
        const std::optional<double> number = ListNumber(text.substr(0, colon));
        if (!number) break;
        numbers.push_back(*number);
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    // The size is compared first, so numbers[2] exists when the weight is looked at. "280:550:0.1"
    // gives 280, 550 and 0.1; "280:550" gives two numbers and is refused for --weight but fits
    // --exclude.
    if (numbers.size() != count || (count == 3 && !(numbers[2] > 0)))
        throw UsageError(name == "--weight"
                             ? "--weight needs FROM:TO:W, a spectral range in the axis' units (the wavelengths, "
                               "else column numbers) and a weight above 0, with '.' as decimal point (such as "
                               "280:550:0.1), not '" + value + "'"
                             : "--exclude needs FROM:TO, a spectral range in the axis' units (the wavelengths, "
                               "else column numbers) with '.' as decimal point (such as 520:540), not '" + value + "'");
    return numbers;
}

}  // namespace

// Repeated --weight and --exclude options add up, while a repeat of another value option replaces
// the earlier value. The switches --offset, --fix-irf and --noise-weights ignore `value`. A name
// that matches no branch is taken as --spectra, so a new option needs its own branch before the
// last one.
void ParseGlobalOption(const std::string& name, const std::string& value, GlobalOptions& options) {
    GlobalFitOptions& fit = options.fit;
    if (name == "--global") {
        int components = 0;
        // "2.5" stops at the point and "99999999999" overflows int; the end test refuses the first
        // and `error` the second.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), components);
        if (error != std::errc() || end != value.data() + value.size() || components < 1 ||
            components > kMostComponents)
            throw UsageError("the components of --global must be a whole number from 1 to " +
                             std::to_string(kMostComponents) + ", not '" + value + "'");
        // Stored twice: CheckGlobalOptions reads options.components to learn whether --global was
        // given, and fit.components goes to FitGlobal with the other fit options.
        options.components = components;
        fit.components = components;
        return;
    }
    // Options may come before --global, so a stray one can't be refused yet. The first name is
    // kept for CheckGlobalOptions: "--offset --irf 0.1,0.05" without --global is reported as
    // --offset.
    if (options.firstGlobalOnly.empty()) options.firstGlobalOnly = name;
    if (name == "--offset") {
        fit.offset = true;
    } else if (name == "--fix-irf") {
        fit.fixIrf = true;
    } else if (name == "--noise-weights") {
        fit.noiseWeights = true;
    } else if (name == "--model") {
        if (value == "parallel") {
            fit.model = GlobalModel::Parallel;
        } else if (value == "sequential") {
            fit.model = GlobalModel::Sequential;
        } else {
            throw UsageError("the model of --global must be parallel or sequential, not '" + value + "'");
        }
    } else if (name == "--weight") {
        const std::vector<double> w = ParseRange(name, value, 3);
        fit.rangeWeights.push_back({w[0], w[1], w[2]});
    } else if (name == "--exclude") {
        const std::vector<double> e = ParseRange(name, value, 2);
        fit.exclude.push_back({e[0], e[1]});
    } else if (name == "--fixed-rates") {
        fit.fixedRates = ParseFixedRates(value);
    } else if (name == "--irf") {
        fit.irf = ParseIrf(value);
    } else if (name == "--time-from") {
        fit.range.timeFrom = ParseTimeOption(name, value);
    } else if (name == "--time-to") {
        fit.range.timeTo = ParseTimeOption(name, value);
    } else if (name == "--column-from" || name == "--column-to") {
        const auto column = static_cast<std::size_t>(ParseWholeNumber(value, 1, name.c_str()));
        (name == "--column-from" ? fit.range.columnFrom : fit.range.columnTo) = column;
    } else {
        if (value.empty() || value == "-") throw UsageError("option --spectra needs a folder name");
        options.spectra = value;
    }
}

// Call this once every option has been parsed, since it judges combinations. It throws at the
// first problem, so the order of the tests decides which message the user sees.
void CheckGlobalOptions(const ConvertOptions& options) {
    const GlobalOptions& global = options.global;
    if (!global.components) {
        if (!global.firstGlobalOnly.empty()) throw UsageError(global.firstGlobalOnly + " goes with --global N");
        return;
    }
    if (options.fit.model) throw UsageError("--global cannot go with --fit");
    if (options.fit.from || options.fit.to)
        throw UsageError("--fit-from and --fit-to go with --fit; --global takes --time-from and --time-to");
    if (options.choice.matrix) throw UsageError("--global cannot go with --matrix");
    if (options.choice.Any())
        throw UsageError("--global fits the columns from --column-from to --column-to; it cannot go with --column, "
                         "--at or --band");
    // The line end has no flag of its own: a value other than CR LF is read as --lf having been
    // given.
    if (!options.output.empty() || !options.outputDir.empty() || !options.tree.empty() || options.lineEnd != "\r\n")
        throw UsageError("--global writes --summary FILE and --spectra DIR only; it cannot go with -o, --output-dir, "
                         "--tree or --lf");
    if (options.fit.summary.empty()) throw UsageError("--global needs --summary FILE for its results");
    const GlobalFitOptions& fit = global.fit;
    if (fit.fixIrf && !fit.irf) throw UsageError("--fix-irf needs --irf MU,SIGMA");
    const MatrixRange& range = fit.range;
    // Equal ends pass, leaving a range of one time or one column. With one end unset there is
    // nothing to compare.
    if (range.timeFrom && range.timeTo && *range.timeFrom > *range.timeTo)
        throw UsageError("--time-from must not lie after --time-to");
    if (range.columnFrom && range.columnTo && *range.columnFrom > *range.columnTo)
        throw UsageError("--column-from must not lie after --column-to");
    // The messages count from 1, so when the second --weight is 550:280:0.1 it is reported as
    // number 2. The flag passed along tells a weight (false) from an exclusion (true).
    for (std::size_t i = 0; i < fit.rangeWeights.size(); ++i)
        if (fit.rangeWeights[i].from > fit.rangeWeights[i].to)
            throw UsageError("--weight: " + GlobalRangeReversedMessage(false, i + 1, fit.rangeWeights[i].from,
                                                                        fit.rangeWeights[i].to));
    for (std::size_t i = 0; i < fit.exclude.size(); ++i)
        if (fit.exclude[i].from > fit.exclude[i].to)
            throw UsageError("--exclude: " +
                             GlobalRangeReversedMessage(true, i + 1, fit.exclude[i].from, fit.exclude[i].to));
    for (const std::string& file : options.files) {
        // Standard input can be read through once, so a second '-' would find nothing, and it has
        // no file name from which to derive a spectra file's name.
        if (file == "-" && (options.files.size() > 1 || !global.spectra.empty()))
            throw UsageError("'-' must be the only FILE and cannot go with --spectra");
    }
}

std::string SpectraOutputPath(const std::string& file, const std::string& dir) {
    std::string path = OutputPathFor(file, dir);
    // A final ".dat" is replaced and other endings are kept: "out/run1.dat" becomes
    // "out/run1.spectra.csv", "out/run1.csv" becomes "out/run1.csv.spectra.csv". The comparison is
    // case-sensitive.
    if (path.ends_with(".dat")) path.resize(path.size() - 4);
    return path + ".spectra.csv";
}

// Returns an empty text on success, else the message to print. `outcome.rows` is filled either
// way, so a failed export still shows in the summary. `outcome.fit` is set last, after the rows
// and any spectra have been made.
std::string GlobalFitExport(std::size_t index, const std::string& file, const std::string& spectraOutput,
                            char decimalSeparator, const GlobalOptions& options, OutputGuard& guard,
                            GlobalExportOutcome& outcome) {
    std::string failure;
    try {
        std::optional<OutputClaim> claim;
        if (!spectraOutput.empty()) claim.emplace(guard, index);
        Series series;
        // Declared outside the inner try so that its handler can still hand the source to the
        // message. If OpenSource itself throws, the pointer is null there and `isExport` still
        // true.
        std::unique_ptr<LineSource> source;
        bool isExport = true;
        try {
            source = OpenSource(file);
            // Any layout the project reads, through the reader every
            // front-end uses; the separator note is the export's alone.
            isExport = SeriesFileLayoutOf(*source) == SeriesFileLayout::Export;
            series = ReadAnySeries(*source, decimalSeparator);
        } catch (const std::exception& error) {
            failure = ExportFailureMessage(file, error, isExport ? source.get() : nullptr, decimalSeparator);
        }
        if (failure.empty()) {
            const SeriesMatrix matrix{series.times, series.values, static_cast<std::size_t>(series.valueCount)};
            GlobalFitOptions fitOptions = options.fit;
            fitOptions.keepMatrices = false;  // only the summary and the spectra are written
            // The axis serves the spectral ranges of --weight and --exclude, so it is built just
            // when one of them was given.
            if (!fitOptions.rangeWeights.empty() || !fitOptions.exclude.empty())
                fitOptions.axis = SpectralAxis(series.wavelengths, matrix.columns);
            GlobalFitResult fit = FitGlobal(matrix, fitOptions);
            // A fit not made gives one row with its reason, as a failure does.
            outcome.rows = GlobalSummaryRows(file, fit);
            // Returns before the spectra are written, so `outcome.spectra` and `outcome.fit` stay
            // unset and PutSpectraInPlace passes this export by.
            if (!fit.ok) return FailureMessage(file, Error(fit.status));
            if (claim) {
                // Written and synced now; put in place with the summary at
                // the end of the run, so that an interrupt leaves both old.
                auto spectra = std::make_unique<AtomicFile>(spectraOutput);
                spectra->Write(GlobalSpectraCsv(fit, series.labels, series.wavelengths));
                spectra->SyncAndClose();
                outcome.spectra = std::move(spectra);
                // A later export bound for the same file is refused.
                claim->Written();
            }
            // Moved out after its last use here. PutSpectraInPlace needs the fit again when rows
            // must be remade with a note.
            outcome.fit = std::move(fit);
            return {};
        }
    } catch (const std::exception& error) {
        failure = FailureMessage(file, error);
    }
    // The row holds the message's first line, as --fit's summary does.
    outcome.rows = GlobalSummaryFailureRow(file, options.fit.model, failure.substr(0, failure.find('\n')));
    return failure;
}

namespace {

// Inside the step that puts the summary in place: each export's spectra go
// in place and their folders are synced. An export whose spectra could not
// be put in place gets a failure's row; one whose folder could not be
// synced keeps its rows with a note, its spectra being in place. Each says
// so in `messages`. Returns whether a row changed.
bool PutSpectraInPlace(const std::vector<std::string>& files, GlobalModel model,
                       std::vector<GlobalExportOutcome>& outcomes, std::vector<std::string>& rows,
                       std::string& messages) {
    bool changed = false;
    // A file is destroyed only after the step (its destructor takes the
    // step's lock): one not put in place is marked, and removed then.
    std::vector<char> placed(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // No spectra means the export failed or --spectra was not given. In the latter case both
        // loops do nothing and the result is false.
        if (!outcomes[i].spectra) continue;
        try {
            outcomes[i].spectra->PutInPlaceInStep();
            placed[i] = true;
        } catch (const std::exception& error) {
            const std::string message = FailureMessage(files[i], error);
            messages += message;
            // `files`, `outcomes` and `rows` share one index. A failed move costs this export its
            // fit rows and the loop goes on with the rest.
            rows[i] = GlobalSummaryFailureRow(files[i], model, message.substr(0, message.find('\n')));
            changed = true;
            continue;
        }
    }
    // Each folder once, after the last rename into it (all of them go to
    // the one --spectra DIR).
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!placed[i]) continue;
        const std::string folder = outcomes[i].spectra->Folder();
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        // Noted before the sync, so a folder that fails is tried once. If exports 0 and 2 landed
        // in it and 1 did not, the failure at 0 gives both 0 and 2 the note, and 2 is then
        // skipped.
        folders.push_back(folder);
        try {
            outcomes[i].spectra->SyncFolder();
        } catch (const Error& error) {
            const std::string note = SpectraFolderNotSyncedNote(std::strerror(error.errorNumber()));
            for (std::size_t k = 0; k < outcomes.size(); ++k) {
                // `placed` is tested first: it is set just for exports that have a spectra file,
                // so the later dereference is valid. An export that was not placed keeps its
                // failure row.
                if (!placed[k] || !outcomes[k].fit || outcomes[k].spectra->Folder() != folder) continue;
                rows[k] = GlobalSummaryRows(files[k], *outcomes[k].fit, note);
                messages += PrintableName(files[k]) + ": " + note + "\n";
                changed = true;
            }
        }
    }
    return changed;
}

std::string SummaryText(const std::vector<std::string>& rows) {
    // Nothing is put between the parts, so the header and each element must bring their own line
    // ends.
    std::string text = kGlobalSummaryHeader;
    for (const std::string& row : rows) text += row;
    return text;
}

}  // namespace

// Expects options that passed CheckGlobalOptions. Returns 2 when the spectra folder cannot be
// used, before any export is read; 1 when a fit, a spectra file or the summary had a problem; else
// 0. Failed exports do not stop the summary from being written.
int RunGlobalAnalysis(const ConvertOptions& options) {
    const GlobalOptions& global = options.global;
    const std::vector<std::string>& files = options.files;
    // Entries stay empty without --spectra, which GlobalFitExport takes as no spectra wanted.
    std::vector<std::string> outputs(files.size());
    if (!global.spectra.empty()) {
        for (std::size_t i = 0; i < files.size(); ++i) outputs[i] = SpectraOutputPath(files[i], global.spectra);
        // A mistyped folder would fail every FILE alike: one message instead.
        const std::string problem = PrepareOutputFolder(global.spectra);
        if (!problem.empty()) {
            std::fprintf(stderr, "quorvel-convert: %s\n", problem.c_str());
            return 2;
        }
    }
    const char separator = options.decimalSeparator.value_or(SystemDecimalSeparator());

    InstallInterruptCleanup();
    OutputGuard guard(files, outputs, false, "spectra");
    // Sized before the jobs start and not resized while they run: each job writes to its own
    // element, so the references stay valid and need no lock.
    std::vector<GlobalExportOutcome> outcomes(files.size());
    const bool allFitted =
        RunReportingInOrder(files.size(), ThreadsFor(files.size(), options.jobs), [&](std::size_t i) {
            return GlobalFitExport(i, files[i], outputs[i], separator, global, guard, outcomes[i]);
        });
    std::vector<std::string> rows(files.size());
    // Rows follow the order of FILEs on the command line, whichever job ended first. The fits and
    // spectra stay behind in `outcomes` for the step below.
    for (std::size_t i = 0; i < files.size(); ++i) rows[i] = std::move(outcomes[i].rows);

    // The spectra and the summary land in one step: an interrupt leaves
    // every one of them old or every one new. A summary that cannot be
    // made leaves the spectra old as well.
    std::string late;
    const GlobalModel model = global.fit.model;
    std::string problem;
    if (options.fit.append) {
        // The callback runs after the summary is locked and its header accepted, so a refused
        // summary leaves the spectra out of place. It changes a copy of the rows, and the appended
        // text is built from that copy, so the returned flag is not needed.
        problem = AppendSummaryFile(options.fit.summary, kGlobalSummaryHeader, rows,
                                    [&](std::vector<std::string>& inStep) {
                                        PutSpectraInPlace(files, model, outcomes, inStep, late);
                                    });
    } else {
        try {
            AtomicFile summary(options.fit.summary);
            summary.Write(SummaryText(rows));
            // The full text is written and synced before the step, so a full disk shows up while
            // no spectra have been moved yet.
            summary.SyncBytes();
            RunUninterrupted([&] {
                if (PutSpectraInPlace(files, model, outcomes, rows, late)) {
                    // The text already written holds the old rows, so it is started over with the
                    // changed ones before the summary is put in place.
                    summary.Restart();
                    summary.Write(SummaryText(rows));
                    summary.SyncBytes();
                }
                summary.PutInPlaceInStep();
            });
            summary.SyncFolder();
        } catch (const std::exception& error) {
            problem = FailureMessage("quorvel-convert", error);
        }
    }
    // Printed even when the summary failed, since some spectra may have been handled by then. Any
    // text here also makes the result 1, even if every fit was made.
    std::fputs(late.c_str(), stderr);
    if (!problem.empty()) {
        std::fputs(problem.c_str(), stderr);
        return 1;
    }
    return allFitted && late.empty() ? 0 : 1;
}

}  // namespace quorvel

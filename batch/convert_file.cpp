#include "batch/convert_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <system_error>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "batch/column_choice.h"
#include "batch/messages.h"
#include "conversion/column_pass.h"
#include "conversion/error.h"
#include "conversion/matrix_series.h"
#include "conversion/peak_spike.h"
#include "conversion/peak_trace.h"
#include "conversion/table_writer.h"
#include "fitting/neighbour_rates.h"
#include "io/atomic_file.h"
#include "io/export_source.h"

namespace quorvel {
namespace {

void WriteStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw Error::WithSystemError(ErrorKind::CannotWrite, "Cannot write to standard output", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The trace a fit works on, gathered as the table's rows go by.
struct TraceKept {
    std::vector<double> times, values;
    std::string label;
    long long column = 0;
    bool peakIsSpike = false;  // the trace holds a channel of the series' spike
    // The traces a little to either side, for the rate check across columns.
    std::optional<NeighbourTraces> neighbours;
};

// The second pass: the table, header first, handed to `write` in pieces as
// its rows are read; the trace is kept in `kept` when it is not null.
void WriteTable(LineSource& lines, const PeakScan& scan, const ConvertSettings& settings,
                const std::function<void(std::string_view)>& write, TraceKept* kept = nullptr) {
    TableWriter table(settings.decimalSeparator, settings.lineEnd, write);
    std::string peakLabel;
    ReadPeakColumn(
        lines, scan, settings.decimalSeparator,
        [&](double time, double value) {
            if (kept) {
                kept->times.push_back(time);
                kept->values.push_back(value);
            }
            table.Row(time, value);
        },
        peakLabel);
    table.Finish();
    if (kept) kept->label = std::move(peakLabel);
}

// The folders --tree made, and the lock under which they are made, a file
// is made in one, and an empty one is removed: another job's file is then
// either in a folder before it is removed or makes it again.
std::mutex gFolderLock;
std::set<std::string> gMadeFolders;

// The folder `output` goes into, with its parents, once its table is ready
// to be written; the caller holds gFolderLock.
void MakeFolderOf(const std::string& output) {
    const std::filesystem::path folder = std::filesystem::path(output).parent_path();
    std::error_code error;
    for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, error);) {
        gMadeFolders.insert(p.string());
        const std::filesystem::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    std::filesystem::create_directories(folder, error);
    if (error) throw Error::WithSystemError(ErrorKind::CannotCreate, "Cannot create folder " + folder.string(), error.value());
}

// A failed table leaves no folder that this run made for nothing: each one
// from the table's up that is empty now goes.
void RemoveEmptyMadeFolders(const std::string& output) {
    const std::lock_guard lock(gFolderLock);
    for (std::filesystem::path p = std::filesystem::path(output).parent_path(); gMadeFolders.contains(p.string());
         p = p.parent_path()) {
        if (::rmdir(p.c_str()) != 0 && errno != ENOENT) break;
        gMadeFolders.erase(p.string());
    }
}

// Bytes for standard output: a table is held until it is whole (it is small:
// some 18 bytes a record, 3.5 MB for 200 000 records), so that a failure after the first pass leaves
// standard output empty; the whole series (--matrix) goes out as it is made,
// after the first pass has checked every field, and counts what went out.
class StandardOutput {
public:
    explicit StandardOutput(bool stream) : stream_(stream) {}
    void Take(std::string_view bytes) {
        if (!stream_) {
            held_ += bytes;
            return;
        }
        WriteStandardOutput(bytes);
        written_ += bytes.size();
    }
    void Finish() { WriteStandardOutput(held_); }
    std::size_t streamed() const { return written_; }

private:
    bool stream_;
    std::string held_;
    std::size_t written_ = 0;
};

// NeighbourTracesOf for an export not read whole: each neighbour band in a
// pass of its own, bit for bit the values TraceAt gives.
std::optional<NeighbourTraces> NeighbourTracesOfExport(LineSource& lines, const PeakScan& scan, long long column,
                                                       long long band, char separator) {
    const std::optional<NeighbourColumns> columns = RateCheckColumns(column, band, scan.valueCount);
    if (!columns || scan.records == 0) return std::nullopt;
    NeighbourTraces traces{columns->left, columns->right, {}, {}};
    const auto valuesAt = [&](long long at, std::vector<double>& values) {
        if (at == column) return;
        const ColumnBand range = BandAround(at, band, scan.valueCount);
        ReadColumnBand(lines, scan, range.first, range.last, separator,
                       [&values](double, double value) { values.push_back(value); });
    };
    valuesAt(columns->left, traces.left);
    valuesAt(columns->right, traces.right);
    return traces;
}

std::string ConvertOne(std::size_t index, const std::string& file, const std::string& output,
                       const ConvertSettings& settings, OutputGuard& guard, TraceKept* kept,
                       std::unique_ptr<AtomicFile>* later) {
    const char separator = settings.decimalSeparator;
    std::unique_ptr<LineSource> source;
    bool isExport = true;
    StandardOutput standardOutput(settings.choice.matrix);
    std::unique_ptr<AtomicFile> table;
    try {
        std::optional<OutputClaim> claim;
        if (!output.empty()) claim.emplace(guard, index);

        source = OpenSource(file);
        isExport = SeriesFileLayoutOf(*source) == SeriesFileLayout::Export;
        // A chosen column's rows feed the fit as the peak column's do.
        RowObserver observe;
        if (kept)
            observe = [kept](double time, double value) {
                kept->times.push_back(time);
                kept->values.push_back(value);
            };
        SettledColumn chosenColumn;
        // The first pass reads and checks every field: a failure leaves
        // every output as it was. A matrix is read whole, as the table may
        // need any of its columns and its layout has no second pass.
        PeakScan scan;
        ChosenOutput chosen;
        std::shared_ptr<const Series> series;  // a matrix's, read whole
        if (isExport) {
            scan = ScanPeak(*source, separator);
            chosen = ChoiceOutput(*source, scan, settings.choice, separator, settings.lineEnd, observe,
                                 kept ? &chosenColumn : nullptr);
        } else {
            series = std::make_shared<const Series>(ReadAnySeries(*source, separator));
            chosen = SeriesChoiceOutput(series, settings.choice, separator, settings.lineEnd, observe,
                                       kept ? &chosenColumn : nullptr);
        }
        if (settings.stopBetweenPasses) ::raise(SIGSTOP);
        if (kept) kept->column = scan.peakColumn;
        if (kept && chosen && chosenColumn.column > 0) {
            kept->column = chosenColumn.column;
            kept->label = chosenColumn.label;
        }
        // A fit of the spike's channel fits the spike, and its summary row
        // says so; a rate that changes across the neighbouring columns is
        // biased by an overlapping band, and the row says that too. Telling
        // a spike from a band takes the neighbour channels of every record:
        // an export's series is read whole once more, only for --fit, before
        // anything is written, and only when the fitted columns come near
        // the peak column (a matrix's is at hand); else the two neighbour
        // traces are read in passes of their own, in the memory of a trace.
        // The peak scan's column is the series' own: the two round a value
        // alike to within one unit in the last place, so they could part
        // only on two largest values of 16 or more significant digits that
        // close.
        if (kept) {
            const long long band = settings.choice.band;
            const long long first = std::max(1LL, kept->column - band);
            const long long peakColumn = series ? PeakColumnOf(*series) : scan.peakColumn;
            std::shared_ptr<const Series> whole = series;  // an export's goes before its table is written
            if (!whole && MayHoldPeakSpike(peakColumn, first, kept->column + band)) {
                source->Rewind();
                whole = std::make_shared<const Series>(ReadAnySeries(*source, separator));
            }
            if (whole) {
                kept->peakIsSpike =
                    PeakIsSpike(*whole, first, std::min<long long>(whole->valueCount, kept->column + band));
                kept->neighbours = NeighbourTracesOf(*whole, kept->column, band);
            } else {
                kept->neighbours = NeighbourTracesOfExport(*source, scan, kept->column, band, separator);
            }
        }
        // The later passes may find the file changed (Rewind asks); once
        // they are done, it is asked again before anything is put in place.
        const auto writeTable = [&](const std::function<void(std::string_view)>& write) {
            if (chosen) chosen(write);
            else WriteTable(*source, scan, settings, write, kept);
            source->CheckUnchanged();
        };

        if (output.empty()) {
            writeTable([&standardOutput](std::string_view bytes) { standardOutput.Take(bytes); });
            standardOutput.Finish();
            return {};
        }
        if (settings.makeFolders) {
            const std::lock_guard lock(gFolderLock);
            MakeFolderOf(output);
            table = std::make_unique<AtomicFile>(output);
        } else {
            table = std::make_unique<AtomicFile>(output);
        }
        if (settings.stopAfterCreate) ::raise(SIGSTOP);
        writeTable([&table](std::string_view bytes) { table->Write(bytes); });
        if (later != nullptr) {
            *later = std::move(table);
            return {};
        }
        table->Commit();
        claim->Written();
        return {};
    } catch (const std::exception& error) {
        // Whatever stopped the table, the temporary file goes first, then
        // any folder made for it alone.
        table.reset();
        if (settings.makeFolders && !output.empty()) RemoveEmptyMadeFolders(output);
        std::string messages;
        const auto* failure = dynamic_cast<const Error*>(&error);
        const bool outputFault = failure != nullptr && (failure->kind() == ErrorKind::CannotCreate ||
                                                        failure->kind() == ErrorKind::CannotWrite);
        try {
            // A file that changed while it was read explains any reading
            // failure (a line gone, a field the first pass accepted), and
            // its line numbers would contradict each other: that is said.
            if (source && !outputFault) source->CheckUnchanged();
        } catch (const Error& changed) {
            messages = FailureMessage(file, changed);
        }
        if (messages.empty()) {
            try {
                messages = ExportFailureMessage(file, error, isExport ? source.get() : nullptr, separator);
            } catch (const std::exception&) {
                // The note reads the export again, and that failed too.
                messages = FailureMessage(file, error);
            }
        }
        if (standardOutput.streamed() > 0)
            messages += PrintableName(file) + ": note: standard output got only the first part of the matrix\n";
        return messages;
    }
}

}  // namespace

std::string ConvertFile(std::size_t index, const std::string& file, const std::string& output,
                        const ConvertSettings& settings, OutputGuard& guard, std::string* summaryRow,
                        std::unique_ptr<AtomicFile>* later) {
    if (settings.fit.model && summaryRow) {
        // The table first, as without --fit; then the fit of its trace.
        TraceKept kept;
        std::string messages = ConvertOne(index, file, output, settings, guard, &kept, nullptr);
        if (!messages.empty()) {
            *summaryRow = UnreadExportRow(file, settings.fit, settings.choice.band, messages);
            return messages;
        }
        try {
            *summaryRow = FitExportRow(file, kept.column, kept.label, settings.choice.band, kept.times, kept.values, settings.fit,
                                       kept.peakIsSpike, kept.neighbours ? &*kept.neighbours : nullptr, messages);
        } catch (const std::exception& error) {
            messages = FailureMessage(file, error);
            *summaryRow = UnreadExportRow(file, settings.fit, settings.choice.band, messages);
        }
        return messages;
    }
    return ConvertOne(index, file, output, settings, guard, nullptr, later);
}

std::vector<std::string> PutTablesInPlace(const std::vector<std::unique_ptr<AtomicFile>*>& tables,
                                          const std::vector<const std::string*>& files,
                                          const std::vector<const std::string*>& outputs,
                                          const ConvertSettings& settings) {
    std::vector<AtomicFile*> group;
    for (std::unique_ptr<AtomicFile>* table : tables) group.push_back(table->get());
    const std::vector<std::exception_ptr> failures = CommitTogether(group);
    std::vector<std::string> messages(tables.size());
    for (std::size_t k = 0; k < tables.size(); ++k) {
        tables[k]->reset();
        if (!failures[k]) continue;
        if (settings.makeFolders) RemoveEmptyMadeFolders(*outputs[k]);
        try {
            std::rethrow_exception(failures[k]);
        } catch (const std::exception& error) {
            messages[k] = ExportFailureMessage(*files[k], error, nullptr, settings.decimalSeparator);
        }
    }
    return messages;
}

}  // namespace quorvel

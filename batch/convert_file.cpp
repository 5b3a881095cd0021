#include "batch/convert_file.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <system_error>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "io/atomic_file.h"
#include "batch/column_choice.h"
#include "io/export_source.h"
#include "batch/messages.h"
#include "conversion/error.h"
#include "conversion/matrix_series.h"
#include "conversion/peak_trace.h"
#include "conversion/table_writer.h"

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

// The folder `output` goes into, with its parents, once its table is ready
// to be written: a failed export leaves no empty folder.
void MakeFolderOf(const std::string& output) {
    const std::filesystem::path folder = std::filesystem::path(output).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Error::WithSystemError(ErrorKind::CannotCreate, "Cannot create folder " + folder.string(), error.value());
}

std::string ConvertOne(std::size_t index, const std::string& file, const std::string& output,
                       const ConvertSettings& settings, OutputGuard& guard, TraceKept* kept) {
    const char separator = settings.decimalSeparator;
    std::unique_ptr<LineSource> source;
    bool isExport = true;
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
        ChosenColumn chosenColumn;
        // The first pass reads and checks every field: a failure leaves
        // every output as it was. A matrix is read whole, as the table may
        // need any of its columns and its layout has no second pass.
        PeakScan scan;
        ChosenOutput chosen;
        if (isExport) {
            scan = ScanPeak(*source, separator);
            chosen = ChosenTable(*source, scan, settings.choice, separator, settings.lineEnd, observe,
                                 kept ? &chosenColumn : nullptr);
        } else {
            chosen = SeriesChosenTable(std::make_shared<const Series>(ReadAnySeries(*source, separator)),
                                       settings.choice, separator, settings.lineEnd, observe,
                                       kept ? &chosenColumn : nullptr);
        }
        if (kept) kept->column = scan.peakColumn;
        if (kept && chosen && chosenColumn.column > 0) {
            kept->column = chosenColumn.column;
            kept->label = chosenColumn.label;
        }
        const auto writeTable = [&](const std::function<void(std::string_view)>& write) {
            if (chosen) chosen(write);
            else WriteTable(*source, scan, settings, write, kept);
        };

        if (output.empty()) {
            writeTable(WriteStandardOutput);
            return {};
        }
        if (settings.makeFolders) MakeFolderOf(output);
        AtomicFile table(output);
        if (settings.stopAfterCreate) ::raise(SIGSTOP);
        writeTable([&table](std::string_view bytes) { table.Write(bytes); });
        table.Commit();
        claim->Written();
        return {};
    } catch (const std::exception& error) {
        return ExportFailureMessage(file, error, isExport ? source.get() : nullptr, separator);
    }
}

}  // namespace

std::string ConvertFile(std::size_t index, const std::string& file, const std::string& output,
                        const ConvertSettings& settings, OutputGuard& guard, std::string* summaryRow) {
    if (settings.fit.model && summaryRow) {
        // The table first, as without --fit; then the fit of its trace.
        TraceKept kept;
        std::string messages = ConvertOne(index, file, output, settings, guard, &kept);
        if (!messages.empty()) {
            *summaryRow = UnreadExportRow(file, settings.fit, settings.choice.band, messages);
            return messages;
        }
        try {
            *summaryRow = FitExportRow(file, kept.column, kept.label, settings.choice.band, kept.times, kept.values, settings.fit, messages);
        } catch (const std::exception& error) {
            messages = FailureMessage(file, error);
            *summaryRow = UnreadExportRow(file, settings.fit, settings.choice.band, messages);
        }
        return messages;
    }
    return ConvertOne(index, file, output, settings, guard, nullptr);
}

}  // namespace quorvel

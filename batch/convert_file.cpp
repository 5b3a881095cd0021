#include "batch/convert_file.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <unistd.h>

#include "batch/atomic_file.h"
#include "batch/export_source.h"
#include "batch/messages.h"
#include "batch/separator_hint.h"
#include "conversion/error.h"
#include "conversion/peak_trace.h"
#include "conversion/trace_table.h"

namespace quorvel {
namespace {

// Rows are gathered into pieces of this size before they are written.
constexpr std::size_t kPieceSize = std::size_t{64} * 1024;

void WriteStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw Error::WithSystemError("Cannot write to standard output", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The second pass: the table, header first, handed to `write` in pieces as
// its rows are read.
void WriteTable(LineSource& lines, const PeakScan& scan, const ConvertSettings& settings,
                const std::function<void(std::string_view)>& write) {
    std::string piece(kTraceHeader);
    piece += settings.lineEnd;
    std::string peakLabel;
    ReadPeakColumn(
        lines, scan, settings.decimalSeparator,
        [&](double time, double value) {
            piece += TraceRow(time, value, settings.decimalSeparator);
            piece += settings.lineEnd;
            if (piece.size() >= kPieceSize) {
                write(piece);
                piece.clear();
            }
        },
        peakLabel);
    write(piece);
}

// Every claimed output is released, however the conversion ends.
class Claim {
public:
    Claim(OutputGuard& guard, std::size_t index) : guard_(guard), index_(index) { guard.Claim(index); }
    ~Claim() { guard_.Finished(index_, written_); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    void Written() { written_ = true; }

private:
    OutputGuard& guard_;
    std::size_t index_;
    bool written_ = false;
};

}  // namespace

std::string ConvertFile(std::size_t index, const std::string& file, const std::string& output,
                        const ConvertSettings& settings, OutputGuard& guard) {
    const char separator = settings.decimalSeparator;
    std::unique_ptr<LineSource> source;
    try {
        std::optional<Claim> claim;
        if (!output.empty()) claim.emplace(guard, index);

        source = OpenSource(file);
        // The first pass reads and checks every field: a failure leaves
        // every output as it was.
        const PeakScan scan = ScanPeak(*source, separator);
        const TableWriter chosen = ChosenTable(*source, scan, settings.choice, separator, settings.lineEnd);
        const auto writeTable = [&](const std::function<void(std::string_view)>& write) {
            if (chosen) chosen(write);
            else WriteTable(*source, scan, settings, write);
        };

        if (output.empty()) {
            writeTable(WriteStandardOutput);
            return {};
        }
        AtomicFile table(output);
        if (settings.stopAfterCreate) ::raise(SIGSTOP);
        writeTable([&table](std::string_view bytes) { table.Write(bytes); });
        table.Commit();
        claim->Written();
        return {};
    } catch (const Error& error) {
        std::string messages = FailureMessage(file, error);
        if (source && error.location()) {
            if (const auto other = SeparatorThatWouldRead(*source, error, separator))
                messages += SeparatorNote(file, error.location()->line, *other);
        }
        return messages;
    } catch (const std::exception& error) {
        return FailureMessage(file, error);
    }
}

}  // namespace quorvel

/*
 * Collects the table in one buffer, piece_, and passes it to the sink whenever a finished line
 * makes it large enough. TableText and TableLines share one row loop and differ in line end, piece
 * size and sink. Finish must come last, or the buffered tail is lost.
 */
#include "conversion/table_writer.h"

#include "conversion/number_text.h"

namespace quorvel {

TableWriter::TableWriter(char decimalSeparator, std::string_view lineEnd, Sink sink, std::size_t pieceSize)
    : separator_(decimalSeparator), lineEnd_(lineEnd), sink_(std::move(sink)), pieceSize_(pieceSize) {
    piece_ = kTraceHeader;
    EndLine();
}

void TableWriter::Row(double time, double value) {
    piece_ += RealToText(time, separator_);
    piece_ += "    ";
    piece_ += RealToText(value, separator_);
    EndLine();
}

void TableWriter::Finish() {
    // At a pieceSize_ of 0 nothing is left here; without this test TableLines would gain an empty
    // last line.
    if (!piece_.empty()) sink_(piece_);
    piece_.clear();
}

void TableWriter::EndLine() {
    piece_ += lineEnd_;
    // Tested only after a whole line, so no piece splits one.
    if (piece_.size() >= pieceSize_) {
        sink_(piece_);
        piece_.clear();
    }
}

namespace {

// times sets the row count, so values must be at least as long.
void WriteRows(std::span<const double> times, std::span<const double> values, TableWriter& writer) {
    for (std::size_t j = 0; j < times.size(); ++j) writer.Row(times[j], values[j]);
    writer.Finish();
}

}  // namespace

std::string TableText(std::span<const double> times, std::span<const double> values, char sep,
                      std::string_view lineEnd) {
    std::string text;
    TableWriter writer(sep, lineEnd, [&text](std::string_view piece) { text += piece; });
    WriteRows(times, values, writer);
    return text;
}

std::vector<std::string> TableLines(std::span<const double> times, std::span<const double> values, char sep) {
    std::vector<std::string> lines;
    lines.reserve(times.size() + 1);
    TableWriter writer(sep, "", [&lines](std::string_view line) { lines.emplace_back(line); }, 0);
    WriteRows(times, values, writer);
    return lines;
}

}  // namespace quorvel

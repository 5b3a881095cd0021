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
    if (!piece_.empty()) sink_(piece_);
    piece_.clear();
}

void TableWriter::EndLine() {
    piece_ += lineEnd_;
    if (piece_.size() >= pieceSize_) {
        sink_(piece_);
        piece_.clear();
    }
}

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

// The table's header line: "time", nine spaces, "lambda".
inline constexpr const char* kTraceHeader = "time         lambda";

// The one place the table is put together: the header, then a row per
// record (the time, four spaces, the value, each as RealToText writes it),
// every line followed by `lineEnd`. The text goes to `sink` in pieces of at
// least `pieceSize` bytes (the last may be shorter); a `pieceSize` of 0
// hands over each line on its own.
class TableWriter {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr std::size_t kDefaultPieceSize = std::size_t{64} * 1024;

    // Writes the header.
    TableWriter(char decimalSeparator, std::string_view lineEnd, Sink sink,
                std::size_t pieceSize = kDefaultPieceSize);
    void Row(double time, double value);
    // Hands over what is left; nothing may be written after it.
    void Finish();

private:
    void EndLine();

    char separator_;
    std::string lineEnd_;
    Sink sink_;
    std::size_t pieceSize_;
    std::string piece_;
};

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The whole table of a trace, the peak column's or a chosen column's or
// band's alike: times[j] and values[j] on row j + 1. As a file holds it,
// every line followed by `lineEnd` ("\r\n", as the window saves it, unless
// asked otherwise), or as lines without their ends (the window's pane).
std::string TableText(std::span<const double> times, std::span<const double> values, char decimalSeparator,
                      std::string_view lineEnd = "\r\n");
std::vector<std::string> TableLines(std::span<const double> times, std::span<const double> values,
                                    char decimalSeparator);

}  // namespace quorvel

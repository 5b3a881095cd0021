/*
 * Turns text, numbers and counts into CSV cells and label words, keeping no state between calls.
 * Number cells all go through AppendNumberCell, which NumberCell runs on an empty string, and a
 * series' size is two CountText phrases joined.
 */
#include "conversion/cell_text.h"

#include <charconv>
#include <cmath>

namespace quorvel {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string CsvCell(std::string_view text, CsvBlanks blanks) {
    // The empty check must come before front() and back(), which are undefined on an empty view. A
    // cell " x" is quoted under Quoted but left bare under Plain; a"b becomes "a""b" under either.
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (blanks == CsvBlanks::Quoted && !text.empty() && (IsBlank(text.front()) || IsBlank(text.back())));
    if (!quote) return std::string(text);
    std::string cell = "\"";
    for (const char c : text) {
        if (c == '"') cell += '"';
        cell += c;
    }
    return cell + '"';
}

void AppendNumberCell(std::string& out, double value, NonFinite nonFinite) {
    if (nonFinite == NonFinite::Empty && !std::isfinite(value)) return;
    // std::to_chars without a precision: the shortest round-trip form, in
    // the C locale's format whatever the process locale is. 32 bytes hold
    // the longest ("-2.2250738585072014e-308" is 24).
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating null, so result.ptr is what marks the end of the digits.
    out.append(buffer, result.ptr);
}

std::string NumberCell(double value, NonFinite nonFinite) {
    std::string cell;
    AppendNumberCell(cell, value, nonFinite);
    return cell;
}

std::string WithSeparator(std::string_view text, char decimalSeparator) {
    std::string out(text);
    for (char& c : out) {
        if (c == '.') c = decimalSeparator;
    }
    return out;
}

std::string CountText(long long count, std::string_view one, std::string_view many) {
    std::string text = std::to_string(count);
    text += ' ';
    // Only exactly 1 takes the singular, so 0 gives "0 records".
    text += count == 1 ? one : many;
    return text;
}

std::string SeriesSizeText(long long records, long long values) {
    return CountText(records, "record", "records") + " × " + CountText(values, "value", "values");
}

}  // namespace quorvel

/*
 * Wraps core calls for tests: fields are looked up by line index, an empty optional from a parser
 * becomes a thrown Error, and lines are joined into a LineList or turned into the finished peak
 * table.
 */
#include "test_support/wrappers.h"

#include <locale.h>
#include <stdlib.h>

#include "conversion/cell_text.h"
#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/line_fields.h"
#include "conversion/number_text.h"
#include "conversion/peak_trace.h"
#include "conversion/table_writer.h"

namespace quorvel {
namespace {

// The index is signed, so a negative one is reported as a missing line just like one past the end.
std::string_view LineAt(const LineList& lines, long long index) {
    if (index < 0 || static_cast<unsigned long long>(index) >= lines.size())
        ThrowMissingLine(index, TextLineCount(lines));
    return lines[static_cast<std::size_t>(index)];
}

}  // namespace

std::string ReadSemicolonField(const LineList& lines, long long index, char decimalSeparator) {
    return WithSeparator(SemicolonFieldOf(LineAt(lines, index), index), decimalSeparator);
}

std::string ReadHashField(const LineList& lines, long long index, char decimalSeparator) {
    return WithSeparator(HashFieldOf(LineAt(lines, index), index), decimalSeparator);
}

std::int32_t TextToInteger(std::string_view text) {
    if (const auto v = ParseInteger(text)) return *v;
    throw Error(ErrorKind::NotAnInteger, "'" + std::string(text) + "' is not a valid integer value");
}

long double TextToReal(std::string_view text, char decimalSeparator) {
    if (auto v = ParseReal(text, decimalSeparator, decimalSeparator)) return *v;
    throw Error(ErrorKind::NotAReal, "'" + std::string(text) + "' is not a valid floating point value");
}

double StoreReal(long double value) {
    if (const auto d = TryStoreReal(value)) return *d;
    throw Error(ErrorKind::Overflow, kOverflowMessage);
}

double StrtodValue(std::string_view text, char decimalSeparator) {
    // Made once, on the first call, and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string plain(text);
    for (char& ch : plain)
        if (ch == decimalSeparator) ch = '.';
    // Without an end pointer, text after the number goes unnoticed: "12abc" reads as 12 and "abc"
    // as 0.
    return strtod_l(plain.c_str(), nullptr, c);
}

LineList LinesOf(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The break goes between lines, so none follows the last; no lines and one empty line both
        // give the empty text.
        if (i != 0) text += '\n';
        text += lines[i];
    }
    return LineList(std::move(text));
}

std::vector<std::string> ExtractPeakTrace(const LineList& lines, char sep) {
    LineListSource source(lines);
    // One separator serves both for reading the fields and for writing the table.
    const PeakTrace trace = ExtractTrace(source, sep);
    return TableLines(trace.times, trace.values, sep);
}

}  // namespace quorvel

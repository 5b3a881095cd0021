/*
 * Turns single lines of an export into checked counts, times, values and labels, raising an Error
 * with the field's place where a number can't be read. ReadSeriesLayout has to come first, because
 * the line of each record follows from its two counts. Times and values then share ReadStoredReal,
 * so both fail with the same kinds and wording.
 */
#include "conversion/series_fields.h"

#include "conversion/cell_text.h"
#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/line_fields.h"
#include "conversion/number_text.h"

namespace quorvel {
namespace {

// A field on line `index` spans the line's first `size` bytes.
FieldLocation FieldAt(long long index, std::string_view field) { return {index + 1, 0, field.size()}; }

// Both branches split failure in two: a number too large for a double raises Overflow at once,
// while text that is no number falls through to the shared NotAReal error.
[[gnu::noinline]] double ReadStoredReal(std::string_view field, long long index, char sep, Rounding rounding) {
    // Parsed straight from the line: '.' counts as the separator, exactly as
    // if the reader had turned it into one. The field text is built only to
    // name it in the error.
    if (rounding == Rounding::Nearest) {
        const StoredRead read = ParseNearestReal(field, sep, '.');
        if (read.status == ReadStatus::Ok) return read.value;
        if (read.status == ReadStatus::Overflow) throw Error(ErrorKind::Overflow, kOverflowMessage, FieldAt(index, field));
    } else if (const auto v = ParseReal(field, sep, '.')) {
        if (const auto stored = TryStoreReal(*v)) return *stored;
        throw Error(ErrorKind::Overflow, kOverflowMessage, FieldAt(index, field));
    }
    throw Error(ErrorKind::NotAReal, "'" + WithSeparator(field, sep) + "' is not a valid floating point value",
                FieldAt(index, field));
}

// `fieldSize` hands back the raw field's length, which the caller needs to locate an error it
// finds only after parsing, such as a value count of 0.
std::int32_t ReadCount(LineSource& lines, long long index, char sep, std::size_t* fieldSize = nullptr) {
    const std::string_view field = SemicolonFieldOf(LineOf(lines, index), index);
    if (fieldSize) *fieldSize = field.size();
    const std::string text = WithSeparator(field, sep);
    if (const auto v = ParseInteger(text)) return *v;
    throw Error(ErrorKind::NotAnInteger, "'" + text + "' is not a valid integer value", FieldAt(index, field));
}

}  // namespace

SeriesLayout ReadSeriesLayout(LineSource& lines, char sep) {
    constexpr long long kRecordCountLine = 5;
    constexpr long long kValueCountLine = 26;
    lines.Rewind();
    SeriesLayout layout;
    // The record count is read first, so it is the one reported when both counts are bad.
    layout.recordCount = ReadCount(lines, kRecordCountLine, sep);
    std::size_t valueCountSize = 0;
    layout.valueCount = ReadCount(lines, kValueCountLine, sep, &valueCountSize);
    // With N <= 1 `records` stays 0 and a value count of 0 or less is accepted; both counts must
    // still be integers.
    if (layout.recordCount <= 1) return layout;
    if (layout.valueCount <= 0) {
        // Records without values have no column to trace.
        throw Error(ErrorKind::BadValueCount,
                    "'" + std::to_string(layout.valueCount) + "' is not a valid number of values per record",
                    FieldLocation{kValueCountLine + 1, 0, valueCountSize});
    }
    layout.records = static_cast<long long>(layout.recordCount) - 1;
    return layout;
}

double ReadTimeField(std::string_view line, long long index, char sep, Rounding rounding) {
    return ReadStoredReal(SemicolonFieldOf(line, index), index, sep, rounding);
}

double ReadTimeField(LineSource& lines, long long index, char sep, Rounding rounding) {
    return ReadTimeField(LineOf(lines, index), index, sep, rounding);
}

// The inline reader drops the reason for its failure, so the line is parsed again for its status.
// Overflow is raised here; anything else goes to ReadStoredReal, which names the bad text or
// returns the value if the cut-out field does read.
double ReadValueFieldCarefully(std::string_view line, long long index, char sep, Rounding rounding) {
    // Both readers give the same status on the same text.
    const StoredRead read = ParseStoredRealBefore(line, '#', sep, '.');
    const std::string_view field = HashFieldOf(line, index);
    if (read.status == ReadStatus::Overflow) throw Error(ErrorKind::Overflow, kOverflowMessage, FieldAt(index, field));
    return ReadStoredReal(field, index, sep, rounding);
}

std::string ValueLabelOf(std::string_view line) {
    const std::size_t hash = line.find('#');
    if (hash == std::string_view::npos) return {};
    std::string_view label = line.substr(hash + 1);
    const std::size_t first = label.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    // `first` exists, so a last non-blank does too: for " ab\r" they are 1 and 2, giving length 2.
    // Counting '\r' as blank keeps a CRLF ending out of the label.
    label = label.substr(first, label.find_last_not_of(" \t\r") - first + 1);
    return std::string(label);
}

}  // namespace quorvel

#include "peak_trace.h"

#include <cstdint>

#include "error.h"
#include "line_fields.h"
#include "number_text.h"

namespace quorvel {
namespace {

// Where the layout puts things, by 0-based line index.
constexpr long long kRecordCountLine = 5;
constexpr long long kValueCountLine = 26;
constexpr long long kRecordGap = 46;     // lines between records beyond their values
constexpr long long kTimeLine = 63;      // time of record j: stride * j + 63
constexpr long long kValueLineBase = 94; // value c of record j: stride * j + 94 + c

[[gnu::noinline]] double ReadStoredReal(std::string_view field, char sep) {
    // Parsed straight from the line: '.' counts as the separator, exactly as
    // if the reader had turned it into one. The field text is built only to
    // name it in the error.
    if (auto v = ParseReal(field, sep, '.')) return StoreReal(*v);
    throw Error("'" + WithSeparator(field, sep) + "' is not a valid floating point value");
}

// A value field: the line up to its first '#'. Read in one pass over the
// line when it holds a number; any other line is read again the careful way,
// which names what is wrong with it.
double ReadValue(const LineList& lines, long long index, char sep) {
    if (index >= 0 && static_cast<unsigned long long>(index) < lines.size()) {
        if (auto v = ParseStoredRealBefore(lines[static_cast<std::size_t>(index)], '#', sep, '.')) return *v;
    }
    return ReadStoredReal(HashFieldView(lines, index), sep);
}

}  // namespace

std::vector<std::string> ExtractPeakTrace(const LineList& lines, char sep) {
    const std::int32_t recordCount = TextToInteger(ReadSemicolonField(lines, kRecordCountLine, sep));
    const std::int32_t valueCount = TextToInteger(ReadSemicolonField(lines, kValueCountLine, sep));

    std::vector<std::string> out{kTraceHeader};
    if (recordCount <= 1) return out;
    if (valueCount <= 0) {
        // Records without values have no column to trace.
        throw Error("'" + std::to_string(valueCount) + "' is not a valid number of values per record");
    }

    // 64-bit line arithmetic: counts near 2^31 must land past the text and be
    // reported missing, never wrap round to a line that exists.
    const long long records = static_cast<long long>(recordCount) - 1;
    const long long columns = valueCount;
    const long long stride = columns + kRecordGap;
    auto valueLine = [&](long long j, long long c) { return stride * j + kValueLineBase + c; };

    // The times grow with the lines actually read; they are sized ahead only
    // when the text holds every line the counts promise, so a count field can
    // never make us allocate more than the text itself justifies.
    std::vector<double> times;
    if (valueLine(records, columns) < static_cast<long long>(lines.size()))
        times.reserve(static_cast<std::size_t>(records));

    // Every field is read and checked here, and the peak found on the way.
    // Strictly greater: on a tie the first value in record order, then
    // column order, keeps the peak. The values themselves are not kept: a
    // million of them would take as much memory again as the text, while
    // reading the peak column a second time costs one value in V.
    double peak = 0;
    long long peakColumn = 0;
    for (long long j = 1; j <= records; ++j) {
        times.push_back(ReadStoredReal(SemicolonFieldView(lines, stride * j + kTimeLine), sep));
        for (long long c = 1; c <= columns; ++c) {
            const double value = ReadValue(lines, valueLine(j, c), sep);
            if (peakColumn == 0 || value > peak) {
                peak = value;
                peakColumn = c;
            }
        }
    }

    out.reserve(static_cast<std::size_t>(records) + 1);
    for (long long j = 1; j <= records; ++j) {
        const double value = ReadValue(lines, valueLine(j, peakColumn), sep);
        out.push_back(RealToText(times[static_cast<std::size_t>(j - 1)], sep) + "    " + RealToText(value, sep));
    }
    return out;
}

}  // namespace quorvel

#include "conversion/peak_trace.h"

#include "conversion/error.h"
#include "conversion/line_count.h"
#include "conversion/line_fields.h"
#include "conversion/number_text.h"
#include "conversion/trace_table.h"

namespace quorvel {
namespace {

// Where the layout puts things, by 0-based line index.
constexpr long long kRecordCountLine = 5;
constexpr long long kValueCountLine = 26;
constexpr long long kRecordGap = 46;     // lines between records beyond their values
constexpr long long kTimeLine = 63;      // time of record j: stride * j + 63
constexpr long long kValueLineBase = 94; // value c of record j: stride * j + 94 + c

std::string_view LineOf(LineSource& lines, long long index) {
    const auto line = lines.Line(index);
    if (!line) ThrowMissingLine(index, TextLineCount(lines));
    return *line;
}

// A field on line `index` spans the line's first `size` bytes.
FieldLocation FieldAt(long long index, std::string_view field) { return {index + 1, 0, field.size()}; }

[[gnu::noinline]] double ReadStoredReal(std::string_view field, long long index, char sep) {
    // Parsed straight from the line: '.' counts as the separator, exactly as
    // if the reader had turned it into one. The field text is built only to
    // name it in the error.
    if (const auto v = ParseReal(field, sep, '.')) {
        if (const auto stored = TryStoreReal(*v)) return *stored;
        throw Error(ErrorKind::Overflow, kOverflowMessage, FieldAt(index, field));
    }
    throw Error(ErrorKind::NotAReal, "'" + WithSeparator(field, sep) + "' is not a valid floating point value", FieldAt(index, field));
}

// A value field: the line up to its first '#'. Read in one pass over the
// line when it holds a number; any other line is read again the careful way,
// which names what is wrong with it.
double ReadValueOf(std::string_view line, long long index, char sep) {
    const StoredRead read = ParseStoredRealBefore(line, '#', sep, '.');
    if (read.status == ReadStatus::Ok) return read.value;
    const std::string_view field = HashFieldOf(line, index);
    if (read.status == ReadStatus::Overflow) throw Error(ErrorKind::Overflow, kOverflowMessage, FieldAt(index, field));
    return ReadStoredReal(field, index, sep);
}

double ReadTime(LineSource& lines, long long index, char sep) {
    return ReadStoredReal(SemicolonFieldOf(LineOf(lines, index), index), index, sep);
}

std::int32_t ReadCount(LineSource& lines, long long index, char sep, std::size_t* fieldSize = nullptr) {
    const std::string_view field = SemicolonFieldOf(LineOf(lines, index), index);
    if (fieldSize) *fieldSize = field.size();
    const std::string text = WithSeparator(field, sep);
    if (const auto v = ParseInteger(text)) return *v;
    throw Error(ErrorKind::NotAnInteger, "'" + text + "' is not a valid integer value", FieldAt(index, field));
}

// The text after a value line's first '#', without the blanks around it.
std::string LabelOf(std::string_view line) {
    const std::size_t hash = line.find('#');
    if (hash == std::string_view::npos) return {};
    std::string_view label = line.substr(hash + 1);
    const std::size_t first = label.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    label = label.substr(first, label.find_last_not_of(" \t\r") - first + 1);
    return std::string(label);
}

}  // namespace

PeakScan ScanPeak(LineSource& lines, char sep) {
    lines.Rewind();
    PeakScan scan;
    scan.recordCount = ReadCount(lines, kRecordCountLine, sep);
    std::size_t valueCountSize = 0;
    scan.valueCount = ReadCount(lines, kValueCountLine, sep, &valueCountSize);
    if (scan.recordCount <= 1) return scan;
    if (scan.valueCount <= 0) {
        // Records without values have no column to trace.
        throw Error(ErrorKind::BadValueCount, "'" + std::to_string(scan.valueCount) + "' is not a valid number of values per record",
                    FieldLocation{kValueCountLine + 1, 0, valueCountSize});
    }

    // 64-bit line arithmetic: counts near 2^31 must land past the text and be
    // reported missing, never wrap round to a line that exists.
    scan.records = static_cast<long long>(scan.recordCount) - 1;
    const long long columns = scan.valueCount;
    const long long stride = columns + kRecordGap;

    // Strictly greater: on a tie the first value in record order, then
    // column order, keeps the peak. The values themselves are not kept: a
    // million of them would take as much memory again as the text, while
    // reading the peak column a second time costs one value in V.
    for (long long j = 1; j <= scan.records; ++j) {
        ReadTime(lines, stride * j + kTimeLine, sep);
        const long long firstValueLine = stride * j + kValueLineBase;
        for (long long c = 1; c <= columns; ++c) {
            const double value = ReadValueOf(LineOf(lines, firstValueLine + c), firstValueLine + c, sep);
            if (scan.peakColumn == 0 || value > scan.peakValue) {
                scan.peakValue = value;
                scan.peakColumn = c;
                scan.peakRecord = j;
            }
        }
    }
    return scan;
}

void ReadPeakColumn(LineSource& lines, const PeakScan& scan, char sep,
                    const std::function<void(double time, double value)>& row, std::string& peakLabel,
                    PeakRecordRow* peakRow) {
    lines.Rewind();
    peakLabel.clear();
    const long long stride = static_cast<long long>(scan.valueCount) + kRecordGap;
    for (long long j = 1; j <= scan.records; ++j) {
        const double time = ReadTime(lines, stride * j + kTimeLine, sep);
        const long long firstValueLine = stride * j + kValueLineBase;
        double value = 0;
        if (j == scan.peakRecord && peakRow != nullptr) {
            peakRow->values.clear();
            peakRow->labels.clear();
            for (long long c = 1; c <= scan.valueCount; ++c) {
                const std::string_view line = LineOf(lines, firstValueLine + c);
                peakRow->values.push_back(ReadValueOf(line, firstValueLine + c, sep));
                peakRow->labels.push_back(LabelOf(line));
            }
            value = peakRow->values[static_cast<std::size_t>(scan.peakColumn - 1)];
            peakLabel = peakRow->labels[static_cast<std::size_t>(scan.peakColumn - 1)];
        } else {
            const long long index = firstValueLine + scan.peakColumn;
            const std::string_view line = LineOf(lines, index);
            value = ReadValueOf(line, index, sep);
            if (j == scan.peakRecord) peakLabel = LabelOf(line);
        }
        row(time, value);
    }
}

PeakTrace ExtractTrace(LineSource& lines, char sep, bool withPeakRow) {
    PeakTrace trace;
    trace.scan = ScanPeak(lines, sep);
    // Every line the counts name exists now, so the counts are bounded by
    // the text and may size the columns.
    trace.times.reserve(static_cast<std::size_t>(trace.scan.records));
    trace.values.reserve(static_cast<std::size_t>(trace.scan.records));
    ReadPeakColumn(
        lines, trace.scan, sep,
        [&trace](double time, double value) {
            trace.times.push_back(time);
            trace.values.push_back(value);
        },
        trace.peakLabel, withPeakRow ? &trace.peakRow : nullptr);
    return trace;
}

std::vector<std::string> ExtractPeakTrace(const LineList& lines, char sep) {
    LineListSource source(lines);
    return TraceLines(ExtractTrace(source, sep), sep);
}

}  // namespace quorvel

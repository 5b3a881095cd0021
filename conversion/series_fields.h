#pragma once

#include <string>
#include <string_view>

#include "conversion/line_fields.h"
#include "conversion/line_count.h"
#include "conversion/line_source.h"
#include "conversion/number_text.h"
#include "conversion/series_layout.h"

namespace quorvel {

// The field reading every pass over a series shares: the peak scan, the
// whole series, the peak column's and the chosen columns' second passes.
// One reader, so that all of them accept the same text and raise the same
// errors at the same places, at the lines SeriesLayout names.

// Reads the two counts (line 5, then line 26) and, when there are records,
// checks that V > 0. Rewinds `lines` first.
SeriesLayout ReadSeriesLayout(LineSource& lines, char decimalSeparator);

// Line `index`, or Error("Line N is missing"). Inline, as the value reader
// below: the peak scan calls both once a value, and so compiles to the loop
// it had when it was written out by hand (on a shared machine the 1000 x
// 1000 peak scan measured the same before and after, within the noise of
// 20-27 ms of CPU).
inline std::string_view LineOf(LineSource& lines, long long index) {
    const auto line = lines.Line(index);
    if (!line) ThrowMissingLine(index, TextLineCount(lines));
    return *line;
}

// How a field's decimal becomes a double. The peak column's table reads it
// through extended precision and then double, as its arithmetic was
// defined: its bytes stay what they were. A series holds the double nearest
// to each text, as strtod and NumPy read it, and so do the tables of a
// chosen column or band, which the window takes from the series. Both
// accept and refuse the same text with the same error.
enum class Rounding {
    ThroughExtended,
    Nearest,
};

// The time on `line`, which is line `index` (the field before ';'), and
// the same read from `lines`.
double ReadTimeField(std::string_view line, long long index, char decimalSeparator,
                     Rounding rounding = Rounding::ThroughExtended);
double ReadTimeField(LineSource& lines, long long index, char decimalSeparator,
                     Rounding rounding = Rounding::ThroughExtended);

// The value on `line`, which is line `index` (the field before '#'): read
// in one pass over the line when it holds a number (inline: a big export has
// a million of them); any other line is read again the careful way, which
// names what is wrong with it.
[[gnu::noinline]] double ReadValueFieldCarefully(std::string_view line, long long index, char decimalSeparator,
                                                 Rounding rounding = Rounding::ThroughExtended);
template <Rounding kRounding = Rounding::ThroughExtended>
inline double ReadValueField(std::string_view line, long long index, char decimalSeparator) {
    const StoredRead read = kRounding == Rounding::Nearest
                                ? ParseNearestRealBefore(line, '#', decimalSeparator, '.')
                                : ParseStoredRealBefore(line, '#', decimalSeparator, '.');
    if (read.status == ReadStatus::Ok) return read.value;
    return ReadValueFieldCarefully(line, index, decimalSeparator, kRounding);
}

// The text after a value line's first '#', without the blanks around it.
std::string ValueLabelOf(std::string_view line);

// Every record in order: its time, then each of its values, read and
// checked; `onTime(j, time, line)` and `onValue(j, c, value, line)` see them
// (j, c 1-based), rounded as kRounding says. A template so that the peak
// scan's loop stays as tight as when it was written out by hand.
template <Rounding kRounding, class OnTime, class OnValue>
void ReadSeriesRecords(LineSource& lines, const SeriesLayout& layout, char sep, OnTime&& onTime, OnValue&& onValue) {
    const long long columns = layout.valueCount;
    for (long long j = 1; j <= layout.records; ++j) {
        const long long timeLine = layout.TimeLine(j);
        const std::string_view time = LineOf(lines, timeLine);
        onTime(j, ReadTimeField(time, timeLine, sep, kRounding), time);
        const long long firstValueLine = layout.ValueLine(j, 0);
        for (long long c = 1; c <= columns; ++c) {
            const std::string_view line = LineOf(lines, firstValueLine + c);
            onValue(j, c, ReadValueField<kRounding>(line, firstValueLine + c, sep), line);
        }
    }
}

}  // namespace quorvel

#pragma once

#include <cstdint>

namespace quorvel {

// Where an export keeps its series, by 0-based line: the record count N on
// line 5, the values per record V on line 26, records j = 1 ... N - 1 every
// V + 46 lines, the time of record j on line (V + 46)·j + 63 and its value c
// on line (V + 46)·j + 94 + c. The peak scan and the whole series each hold
// it (a matrix layout's series fills in the counts alone); the field readers
// (series_fields.h) walk it.
struct SeriesLayout {
    std::int32_t recordCount = 0;  // N as it stands on line 5
    std::int32_t valueCount = 0;   // V as it stands on line 26
    long long records = 0;         // records in the table: N - 1, or 0 when N <= 1

    // 64-bit line arithmetic: counts near 2^31 must land past the text and
    // be reported missing, never wrap round to a line that exists.
    long long Stride() const { return static_cast<long long>(valueCount) + 46; }
    long long TimeLine(long long record) const { return Stride() * record + 63; }
    long long ValueLine(long long record, long long column) const { return Stride() * record + 94 + column; }
    // The last line the counts name; only meaningful when records > 0.
    long long LastLine() const { return ValueLine(records, valueCount); }

    // The layout alone, of a scan or a series that holds it.
    SeriesLayout& Layout() { return *this; }
    const SeriesLayout& Layout() const { return *this; }
};

}  // namespace quorvel

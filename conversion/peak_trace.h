#pragma once

#include <string>
#include <vector>

#include "line_list.h"

namespace quorvel {

// The table's header line: "time", nine spaces, "lambda".
inline constexpr const char* kTraceHeader = "time         lambda";

// Reads the measurement series in `lines` (record count on line 5, values per
// record on line 26, records every ValueCount + 46 lines from line 63 on),
// finds the column holding the series' largest value and returns the lines to
// append to the output: the header, then "<time>    <value>" per record.
// All-or-nothing: every field is read and checked before a line is made, so a
// failure (an Error naming the first bad field) yields no partial table.
std::vector<std::string> ExtractPeakTrace(const LineList& lines, char decimalSeparator);

}  // namespace quorvel
